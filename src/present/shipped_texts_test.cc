// Checks the texts the door ships with, as the build leaves them: the compiled
// prompt file NTRBPRO.DAT and the display files copied beside it. The build
// defines NB_SHIPPED_DATA_DIR for the test binary once it produces them.
#ifdef NB_SHIPPED_DATA_DIR

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "present/prompt_format.h"

namespace nb {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxColumns = 79;   // column 80 wraps on some terminals
constexpr std::size_t kLongestName = 25;  // what "@SUB@" may stand for

// The prompt numbers the door reads, in runs, and whether the code sending
// them passes a value for "@SUB@".
struct PromptRun {
  int first;
  int last;
  bool takes_sub;
};

constexpr PromptRun kPromptsInUse[] = {
    {2, 3, false},     {4, 4, true},      {5, 5, false},     {6, 6, true},      {8, 8, true},
    {9, 15, false},    {16, 16, true},    {17, 20, false},   {22, 31, false},   {33, 34, false},
    {35, 35, true},    {37, 37, false},   {38, 39, true},    {40, 40, false},   {41, 41, true},
    {42, 45, false},   {47, 51, false},   {53, 54, false},   {56, 59, false},   {61, 61, false},
    {63, 65, false},   {67, 70, false},   {71, 75, true},    {77, 79, false},   {81, 81, false},
    {83, 84, false},   {86, 90, true},    {91, 91, false},   {92, 92, true},    {94, 94, true},
    {96, 97, false},   {100, 102, false}, {104, 104, false}, {105, 107, true},  {108, 108, false},
    {110, 111, false}, {112, 112, true},  {113, 113, false}, {114, 116, true},  {118, 119, false},
    {121, 123, false}, {125, 131, false}, {132, 137, true},  {138, 141, false}, {142, 143, true},
    {144, 145, false}, {146, 148, true},  {150, 159, true},  {160, 161, false}, {162, 169, true},
    {171, 171, false}, {173, 173, true},  {175, 177, true},  {178, 178, false}, {180, 184, false},
    {186, 187, false}, {189, 190, false}, {192, 195, false}, {196, 196, true},  {197, 198, false},
    {199, 199, false},
};

// Display files the door asks for by name. The two input hooks are left out
// on purpose: the door shows them around every interruption of the caller's
// typing, and even an empty display file prints an empty line.
constexpr std::string_view kShippedDisplayFiles[] = {
    "WELCOME",  "HELLO",    "PRE-NEW",  "POST-NEW", "LIMLINES",  "HELLOMN",  "ALLALONE",
    "MAXLINES", "PROFANIT", "PROFANE2", "ACTNHELP", "CMDLIST",   "PREUSERS", "PREROOMS",
    "PREUSERI", "PREJOIN",  "PRECHAT",  "POSTCHAT", "PRECONFIG", "PRESPLIT",
};
constexpr std::string_view kInputHooks[] = {"R-KILLIN", "R-PROMPT"};

fs::path ShippedDir() {
  return fs::path(NB_SHIPPED_DATA_DIR);
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// What a text shows, "@" codes taken out and each "@SUB@" counted as
// `sub_width` columns. Sets `bad_code` to the first code the door would not
// understand: an unknown code silently swallows the text between its two "@".
std::string VisibleText(std::string_view text, std::size_t sub_width, bool allow_paging_codes,
                        std::string* bad_code) {
  std::string shown;
  bad_code->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 7 || c == 12)
      continue;  // bell and form feed take no column
    if (c != '@') {
      shown += c;
      continue;
    }
    const std::size_t close = text.find('@', i + 1);
    if (close == std::string_view::npos) {
      *bad_code = std::string(text.substr(i));
      return shown;
    }
    const std::string code = Upper(text.substr(i + 1, close - i - 1));
    const bool colour = code.size() == 2 && code[0] >= '0' && code[0] <= '7' && IsHexDigit(code[1]);
    const bool paging = allow_paging_codes && (code == "PAUSE" || code == "NOPAUSE");
    if (code == "SUB") {
      shown.append(sub_width, 'X');
    } else if (!colour && !paging && code != "BELL" && bad_code->empty()) {
      *bad_code = "@" + code + "@";
    }
    i = close;
  }
  return shown;
}

class ShippedPromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = ReadWholeFile(ShippedDir() / "NTRBPRO.DAT");
    ASSERT_FALSE(file_.empty()) << "no prompt file in " << ShippedDir();
  }

  std::size_t RecordCount() const { return file_.size() / kPromptRecordSize; }

  std::size_t LengthByte(std::size_t number) const {
    return static_cast<unsigned char>(file_[number * kPromptRecordSize]);
  }

  std::string_view Text(int number) const {
    const std::size_t start = static_cast<std::size_t>(number) * kPromptRecordSize;
    return std::string_view(file_).substr(start + 1, LengthByte(number));
  }

  template <typename Check>
  void ForEachPromptInUse(Check check) const {
    for (const PromptRun& run : kPromptsInUse) {
      for (int number = run.first; number <= run.last; ++number)
        check(number, run.takes_sub);
    }
  }

  std::string file_;
};

TEST_F(ShippedPromptsTest, HoldsWholeRecordsForEveryNumberRead) {
  EXPECT_EQ(file_.size() % kPromptRecordSize, 0u) << "size " << file_.size();
  EXPECT_GE(RecordCount(), static_cast<std::size_t>(kPromptRecordsNeeded));
  for (std::size_t number = 0; number < RecordCount(); ++number) {
    EXPECT_LE(LengthByte(number), kPromptTextSize) << "record " << number;
  }
}

TEST_F(ShippedPromptsTest, EveryPromptInUseHasTextAndShowsItsSubValue) {
  ASSERT_GE(RecordCount(), static_cast<std::size_t>(kPromptRecordsNeeded));
  ForEachPromptInUse([&](int number, bool takes_sub) {
    const std::string_view text = Text(number);
    EXPECT_FALSE(text.empty()) << "prompt " << number;
    // A substitution code in a text sent without a value shows nothing
    // where the reader expects a name or a title.
    const bool has_sub = Upper(text).find("@SUB@") != std::string::npos;
    EXPECT_EQ(has_sub, takes_sub) << "prompt " << number << ": " << text;
  });
}

TEST_F(ShippedPromptsTest, PromptsUseOnlyKnownCodesAndFitTheLine) {
  ASSERT_GE(RecordCount(), static_cast<std::size_t>(kPromptRecordsNeeded));
  ForEachPromptInUse([&](int number, bool) {
    std::string bad_code;
    const std::string shown = VisibleText(Text(number), kLongestName, false, &bad_code);
    EXPECT_EQ(bad_code, "") << "prompt " << number << ": " << Text(number);
    EXPECT_LE(shown.size(), kMaxColumns) << "prompt " << number << ": " << shown;
  });
}

TEST(ShippedDisplayFilesTest, EveryDisplayFileIsShippedButTheInputHooks) {
  for (std::string_view name : kShippedDisplayFiles) {
    const fs::path path = ShippedDir() / (std::string(name) + ".BBS");
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_GT(fs::file_size(path), 0u) << path;
  }
  for (std::string_view name : kInputHooks) {
    EXPECT_FALSE(fs::exists(ShippedDir() / (std::string(name) + ".BBS")))
        << name << " would print an empty line at every interruption";
  }
}

TEST(ShippedDisplayFilesTest, LinesEndInCrLfUseKnownCodesAndFitTheScreen) {
  for (std::string_view name : kShippedDisplayFiles) {
    const std::string file = ReadWholeFile(ShippedDir() / (std::string(name) + ".BBS"));
    ASSERT_GE(file.size(), 2u) << name;
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n") << name << " does not end its last line";
    std::size_t start = 0;
    int line_number = 1;
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; ++line_number) {
      ASSERT_TRUE(end > start && file[end - 1] == '\r') << name << " line " << line_number;
      const std::string_view line = std::string_view(file).substr(start, end - 1 - start);
      std::string bad_code;
      // Display files are sent with an empty value for "@SUB@".
      const std::string shown = VisibleText(line, 0, true, &bad_code);
      EXPECT_EQ(bad_code, "") << name << " line " << line_number;
      EXPECT_LE(shown.size(), kMaxColumns) << name << " line " << line_number << ": " << shown;
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace nb

#endif  // NB_SHIPPED_DATA_DIR

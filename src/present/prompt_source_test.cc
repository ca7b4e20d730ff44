#include "present/prompt_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "present/prompt_format.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

// A failed compile is reported but does not end the test; the caller then gets an empty string.
std::string Compile(std::string_view source) {
  std::string out;
  PromptSourceError error;
  EXPECT_TRUE(CompilePromptSource(source, &out, &error)) << error.line << ": " << error.message;
  return out;
}

// Record n must exist in `file`: the span is laid over the 129 bytes without a check.
std::string TextOf(const std::string& file, std::size_t n) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data() + n * kPromptRecordSize);
  return DecodePromptRecord(std::span<const std::uint8_t, kPromptRecordSize>(bytes, 129));
}

// Without a `warnings` argument the warnings are dropped, for tests that look only at the text.
std::string Decompile(const std::string& file, std::vector<std::string>* warnings = nullptr) {
  std::string source;
  std::vector<std::string> ignored;
  PromptSourceError error;
  EXPECT_TRUE(DecompilePromptFile(file, &source, warnings ? warnings : &ignored, &error))
      << error.message;
  return source;
}

TEST(PromptSourceTest, CompilesNumberedLinesIntoRecords) {
  // Covers both line ends, a comment, an empty line and one of blanks only. Plain blanks at the
  // end of prompt 4 are lost, while the one written \x20 in prompt 104 stays.
  const std::string file = Compile(
      "# heading comment\n"
      "\n"
      "2 @0F@Users on line:\r\n"
      "4  leading blank kept   \n"
      "104 @0E@Chat\\x3E\\x20\n"
      "   \n"
      "180\n"
      "199 back\\\\slash \\x07bell\n");
  ASSERT_EQ(file.size(), 200 * kPromptRecordSize);
  EXPECT_EQ(TextOf(file, 2), "@0F@Users on line:");
  EXPECT_EQ(TextOf(file, 4), " leading blank kept");
  EXPECT_EQ(TextOf(file, 104), "@0E@Chat> ");
  EXPECT_EQ(TextOf(file, 180), "");
  // The literal is split because C++ would take the "be" of "bell" as further hex digits; the
  // source format reads exactly two.
  EXPECT_EQ(TextOf(file, 199),
            "back\\slash \x07"
            "bell");
  EXPECT_EQ(TextOf(file, 0), "");
  EXPECT_EQ(TextOf(file, 3), "");
  // The bytes after a text are zero, so a compiled file is always the same.
  EXPECT_EQ(file[2 * kPromptRecordSize + 1 + 18], '\0');
}

TEST(PromptSourceTest, FileGrowsToTheHighestNumber) {
  EXPECT_EQ(Compile("").size(), 200 * kPromptRecordSize);
  EXPECT_EQ(Compile("250 last\n").size(), 251 * kPromptRecordSize);
  // This source has no line end, so it also shows that an unfinished last line is compiled.
  const std::string longest = "7 " + std::string(128, 'x');
  EXPECT_EQ(TextOf(Compile(longest), 7), std::string(128, 'x'));
}

TEST(PromptSourceTest, BadLinesNameTheirLine) {
  struct Case {
    std::string source;
    int line;
    std::string says;
  } cases[] = {
      {"# ok\n5 fine\nfive text\n", 3, "prompt number"},
      {"5a text\n", 1, "one blank"},
      {"5\ttext\n", 1, "one blank"},
      {" 5 indented\n", 1, "prompt number"},
      {"70000 too big\n", 1, "65535"},
      {"5 one\n\n5 two\n", 3, "already given on line 1"},
      {"5 " + std::string(129, 'y') + "\n", 1, "at most 128"},
      {"5 tab\there\n", 1, "\\x09"},
      {"5 caf\xc3\xa9\n", 1, "\\xC3"},
      {"5 bad \\q escape\n", 1, "escape"},
      {"5 short \\x4\n", 1, "escape"},
      {"5 not hex \\xZZ\n", 1, "escape"},
  };
  for (const Case& c : cases) {
    // A marker that must survive, since a failed compile may not write to its output.
    std::string out = "untouched";
    PromptSourceError error;
    EXPECT_FALSE(CompilePromptSource(c.source, &out, &error)) << c.source;
    EXPECT_EQ(error.line, c.line) << c.source;
    EXPECT_THAT(error.message, HasSubstr(c.says)) << c.source << " -> " << error.message;
    EXPECT_EQ(out, "untouched");
  }
}

TEST(PromptSourceTest, RoundTripGivesTheSameBytes) {
  std::string file = Compile("");
  // Every byte value, trailing blanks, backslashes, an all-blank text.
  std::string every;
  // The values run from 128 to 255, which is 128 bytes and fills a record exactly.
  for (int b = 1; b < 129; ++b)
    every.push_back(static_cast<char>(b + 127));
  // Prompt 7 holds two backslashes and "x41", which must not come back as an escape for "A".
  // Prompt 8 begins with "#", but its source line begins with the number and so is no comment.
  const std::pair<int, std::string> texts[] = {
      {0, "record zero"}, {3, every},   {5, "ends in blanks  "}, {6, "   "},
      {7, "\\\\x41"},     {8, "#hash"}, {9, "a\x01\x1b[0m\xff"},
  };
  for (const auto& [n, text] : texts) {
    const PromptRecord record = EncodePromptRecord(text);
    file.replace(n * kPromptRecordSize, kPromptRecordSize,
                 reinterpret_cast<const char*>(record.data()), record.size());
  }
  const std::string source = Decompile(file);
  EXPECT_EQ(Compile(source), file);
  // And source -> file -> source is stable too.
  EXPECT_EQ(Decompile(Compile(source)), source);
}

TEST(PromptSourceTest, RoundTripKeepsTrailingEmptyRecords) {
  std::string file = Compile("2 x\n");
  // The file now has 250 records, and nothing but the number of the last one can carry that size
  // through the source.
  file.append(std::string(50 * kPromptRecordSize, '\0'));  // records 200..249, empty
  EXPECT_EQ(Compile(Decompile(file)), file);
}

TEST(PromptSourceTest, DecompileReportsWhatASourceCannotHold) {
  std::string file = Compile("2 ab\n3 cd\n");
  file[2 * kPromptRecordSize + 10] = 'Z';   // junk after prompt 2's text
  // The decoder takes all 128 bytes: "cd" and 126 zero bytes, which the source writes as \x00.
  // That is why the recompiled text is 128 long and not 2.
  file[3 * kPromptRecordSize] = char(200);  // length above 128
  std::vector<std::string> warnings;
  const std::string source = Decompile(file, &warnings);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("record 2"));
  EXPECT_THAT(warnings[1], HasSubstr("record 3"));
  const std::string again = Compile(source);
  EXPECT_EQ(TextOf(again, 2), "ab");
  EXPECT_EQ(TextOf(again, 3).size(), 128u);

  std::string out;
  PromptSourceError error;
  // 1000 bytes are seven records and 97 bytes over, so the size is refused.
  EXPECT_FALSE(DecompilePromptFile(file.substr(0, 1000), &out, &warnings, &error));
  EXPECT_THAT(error.message, HasSubstr("129"));
}

}  // namespace
}  // namespace nb

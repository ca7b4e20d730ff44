#include "bridge/tree_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "shared/message_format.h"
#include "util/text.h"

namespace nb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TreeNamesTest, ADisplayNameKeepsItsTagAndFitsTheRingsNameField) {
  const struct {
    std::string name, tag, display;
  } cases[] = {
      {"Ann", "Harbour", "Ann of Harbour"},
      {"  Ann ", " Harbour ", "Ann of Harbour"},
      {"Bartholomew_the_Great", "Harbour", "Bartholomew_th of Harbour"},
      {"Averyveryverylongnickname", "TenLetters", "Averyveryve of TenLetters"},
      {"\x1b[2J\x07@0F@Eve", "IRC", "[2J0FEve of IRC"},
      {"\x1b\x1b@@", "IRC", "? of IRC"},
      {"Cy", "AVeryLongTagThatIsCut", "Cy of AVeryLongT"},
  };
  for (const auto& c : cases) {
    const std::string display = DisplayName(c.name, c.tag);
    EXPECT_EQ(display, c.display) << c.name;
    EXPECT_LE(display.size(), kMessageNameChars);
  }
}

TEST(TreeNamesTest, ATakenDisplayNameGetsANumberAfterTheName) {
  std::set<std::string> taken = {"ANN OF HARBOUR", "ANN2 OF HARBOUR"};
  const auto is_taken = [&](std::string_view name) {
    std::string upper(name);
    for (char& ch : upper) {
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return taken.count(upper) != 0;
  };
  EXPECT_EQ(FreeDisplayName("Ann", "Harbour", is_taken), "Ann3 of Harbour");
  EXPECT_EQ(FreeDisplayName("Bob", "Harbour", is_taken), "Bob of Harbour");
  // A name that fills the field is cut further for its number.
  taken.insert("AVERYVERYVE OF TENLETTERS");
  EXPECT_EQ(FreeDisplayName("Averyveryverylong", "TenLetters", is_taken),
            "Averyveryv2 of TenLetters");
  EXPECT_EQ(FreeDisplayName("Ann", "Harbour", [](std::string_view) { return true; }), "");
}

TEST(TreeNamesTest, TextsWrapAsTypedLinesWrap) {
  const std::string word10 = "abcdefghi ";
  std::string seventy;
  for (int i = 0; i < 7; ++i) {
    seventy += word10;
  }
  // The blank at column 60 is the last within 62 characters.
  EXPECT_THAT(WrapAsTyped(seventy), ElementsAre(seventy.substr(0, 59), "abcdefghi"));
  EXPECT_THAT(WrapAsTyped(std::string(62, 'x')), ElementsAre(std::string(62, 'x')));
  // No blank: cut at the line's width.
  EXPECT_THAT(WrapAsTyped(std::string(130, 'y')),
              ElementsAre(std::string(62, 'y'), std::string(62, 'y'), std::string(6, 'y')));
  EXPECT_THAT(WrapAsTyped("\x1b[31m@0C@hi\x03there\r\n"), ElementsAre("[31m0Chithere"));
  EXPECT_THAT(WrapAsTyped(" \x01\x02 "), IsEmpty());
  // A 512-byte line of anything: every part plain and within the width.
  std::string hostile;
  for (int i = 0; i < 512; ++i) {
    hostile += static_cast<char>(i * 37 % 256);
  }
  for (const std::string& part : WrapAsTyped(hostile)) {
    EXPECT_LE(part.size(), kTypedLineChars);
    EXPECT_FALSE(part.empty());
    for (const char ch : part) {
      EXPECT_TRUE(IsPlainChar(static_cast<unsigned char>(ch))) << int(ch);
    }
  }
}

}  // namespace
}  // namespace nb

#include "util/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace nb {
namespace {

TEST(TextTest, CaseChangesOnlyPlainLetters) {
  const std::string high = "\x84\xE9\x8E";  // letters above 127 never change
  // The characters @ [ ` { sit directly beside the letter ranges A-Z and a-z in ASCII, so a range
  // check that is off by one changes one of them.
  EXPECT_EQ(UpperCase("abz ABZ 09@[`{" + high), "ABZ ABZ 09@[`{" + high);
  EXPECT_EQ(LowerCase("ABZ abz 09@[`{" + high), "abz abz 09@[`{" + high);
  EXPECT_EQ(UpperLetter('q'), 'Q');
  EXPECT_EQ(LowerLetter('Q'), 'q');
  EXPECT_EQ(LowerLetter('\xC9'), '\xC9');
}

// Capitalizing also lowers the rest of each word, and an apostrophe does not start a new one.
TEST(TextTest, CapitalizeWords) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"jOHN smith", "John Smith"},
      {"o'NEIL", "O'neil"},
      {"  two  blanks", "  Two  Blanks"},
      {"TAB\tSEPARATED", "Tab\tseparated"},  // only the blank starts a word
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapitalizeWords(c.text), c.expected) << c.text;
  }
}

TEST(TextTest, TrimRemovesBlanksAndNuls) {
  using namespace std::string_literals;
  EXPECT_EQ(TrimLeft("  abc"), "abc");
  // The s suffix keeps the NULs inside the text; a plain literal converted from a pointer would
  // end at the first one.
  EXPECT_EQ(TrimLeft("\0 \0abc "s), "abc ");
  EXPECT_EQ(TrimRight("abc  \0"s), "abc");
  EXPECT_EQ(TrimRight(" abc\t"), " abc\t");
  EXPECT_EQ(TrimLeft("    "), "");
  EXPECT_EQ(TrimRight("    "), "");
  EXPECT_EQ(TrimRight(""), "");
}

TEST(TextTest, CutText) {
  EXPECT_EQ(CutText("abcdef", 3), "abc");
  EXPECT_EQ(CutText("ab", 3), "ab");
  // Without a length argument the cut falls at kMaxText.
  EXPECT_EQ(CutText(std::string(300, 'x')).size(), kMaxText);
}

TEST(TextTest, UncolouredCleaningDropsWholeCodesOfEveryKind) {
  EXPECT_EQ(CleanUncolouredText("@0C@Ann@07@ waves"), "Ann waves");
  EXPECT_EQ(CleanUncolouredText("a@SUB@z @0G@ @@0E@@"), "az  0E");
  EXPECT_EQ(CleanUncolouredText("a@0C \x1b[2Jb"), "a0C [2Jb");
  EXPECT_EQ(CleanUncolouredText("Jos\x82\x7f\xff"), "Jos\x82");
}

TEST(TextTest, CleaningDropsControlsAndCodesButKeepsCp437Letters) {
  using namespace std::string_literals;
  const struct {
    std::string text, clean, coloured;
  } cases[] = {
      {"plain text", "plain text", "plain text"},
      {"a\x1b]0;title\x07z", "a]0;titlez", "a]0;titlez"},
      {"a\x1b[6nz", "a[6nz", "a[6nz"},
      {"a@0C@z", "a0Cz", "a@0C@z"},
      {"a@z", "az", "az"},
      {"a@0C", "a0C", "a0C"},
      {"a@0G@z", "a0Gz", "az"},
      {"a@SUB@z", "aSUBz", "az"},
      {"@@0E@@", "0E", "0E"},
      {"@0E@@0F@x", "0E0Fx", "@0E@@0F@x"},
      // CP437's letters and box drawing stay; DEL, 255 and C0 controls go.
      {"Jos\x82 M\x81ller", "Jos\x82 M\x81ller", "Jos\x82 M\x81ller"},
      {"\xC9\xCD\xBB\xFE", "\xC9\xCD\xBB\xFE", "\xC9\xCD\xBB\xFE"},
      {"@0C@Jos\x82@07@",
       "0CJos\x82"
       "07",
       "@0C@Jos\x82@07@"},
      {"a\x9b\x80\xff\x7f\tz", "a\x9b\x80z", "a\x9b\x80z"},
      {"a\0z\x1f\x01"s, "az", "az"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanText(c.text), c.clean) << c.text;
    EXPECT_EQ(CleanColouredText(c.text), c.coloured) << c.text;
    // Into a string that held a longer text: only the clean one stays.
    std::string reused = "an earlier, longer text than any of these";
    CleanTextInto(c.text, &reused);
    EXPECT_EQ(reused, c.clean) << c.text;
    CleanColouredTextInto(c.text, &reused);
    EXPECT_EQ(reused, c.coloured) << c.text;
  }
  for (int ch = 0; ch < 256; ++ch) {
    EXPECT_EQ(IsPlainChar(static_cast<unsigned char>(ch)),
              ((ch >= 32 && ch <= 126) || (ch >= 128 && ch <= 254)) && ch != '@')
        << ch;
  }
}

TEST(TextTest, NumberText) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-42), "-42");
  EXPECT_EQ(NumberText(2147483647), "2147483647");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(NumberText(-2147483647 - 1), "-2147483648");
}

// A result of 0 alone does not tell a refused text from a real zero. Size is judged by value, not
// by digit count: "$100000000" needs 33 bits and gives 0, while "$000000001", just as long, gives
// 1.
TEST(TextTest, TextNumber) {
  struct Case {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {" 12", 12},
      {"12 ", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"", 0},
      {"   ", 0},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"--1", 0},
      {"1-", 0},
      {"12a", 0},
      {"$G", 0},
      {"-$1", 0},   // a sign goes with decimal digits only
      {"$ 1", 0},   // nothing may stand between "$" and its digits
      {"\t12", 0},  // only blanks are skipped
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // hex gives the 32-bit pattern
      {"$100000000", 0},
      {"$000000001", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(TextTest, WordAtAndWordsFrom) {
  const char* text = "  one  two  three";
  EXPECT_EQ(WordAt(text, 1), "one");
  EXPECT_EQ(WordAt(text, 2), "two");
  EXPECT_EQ(WordAt(text, 3), "three");
  EXPECT_EQ(WordAt(text, 4), "");
  EXPECT_EQ(WordAt(text, 0), "");
  // Words count from 1, and the run of blanks between later words is kept as it stands.
  EXPECT_EQ(WordsFrom(text, 2), "two  three");
  EXPECT_EQ(WordsFrom("a b  ", 2), "b  ");  // trailing blanks kept
  EXPECT_EQ(WordsFrom(text, 4), "");
  EXPECT_EQ(WordsFrom(text, 0), "");
  EXPECT_EQ(WordAt("tab\tjoined word", 1), "tab\tjoined");
  EXPECT_EQ(WordAt("", 1), "");
  EXPECT_EQ(WordAt("   ", 1), "");
}

TEST(TextTest, SplitAtBlankWrapsAtLastBlankUpToColumn) {
  // 63 characters, last blank at position 58.
  std::string line = std::string(57, 'a') + " " + "bcdef";
  ASSERT_EQ(line.size(), 63u);
  // Columns count from 1. The blank at 58 is the last one up to column 62, and it belongs to
  // neither half.
  SplitText split = SplitAtBlank(line, 62);
  EXPECT_EQ(split.left, std::string(57, 'a'));
  EXPECT_EQ(split.right, "bcdef");

  struct Case {
    const char* text;
    int column;
    const char* left;
    const char* right;
  } cases[] = {
      {"ab cd", 3, "ab", "cd"},        // blank at the column itself
      {"ab cd ef", 5, "ab", "cd ef"},  // blank left of the column
      {"ab  cd", 5, "ab ", "cd"},      // the blank nearest the column wins
      {"abc de", 2, "abc de", ""},     // no blank at or left of the column
      {"abc de", 0, "abc de", ""},
      {"abcdef", 6, "abcdef", ""},
      {" abc", 1, "", "a"},  // right holds at most column characters
      {"ab cdefgh", 3, "ab", "cde"},
      {"ab cd", 40, "ab", "cd"},  // a column past the end reads as the end
      {"", 5, "", ""},
  };
  for (const Case& c : cases) {
    // With "ab cdefgh" and column 3 the rest is "cdefgh", of which only "cde" is returned, so a
    // caller loses whatever exceeds the column. With no blank to cut at, the left part is the
    // whole text, even when it is longer than the column.
    SplitText s = SplitAtBlank(c.text, c.column);
    EXPECT_EQ(s.left, c.left) << c.text << " @" << c.column;
    EXPECT_EQ(s.right, c.right) << c.text << " @" << c.column;
  }
}

TEST(TextTest, RepeatTextIsCutAt255) {
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText("ab", 0), "");
  EXPECT_EQ(RepeatText("", 255), "");
  EXPECT_EQ(RepeatText("-", 255), std::string(255, '-'));
  std::string cut = RepeatText("abc", 100);
  EXPECT_EQ(cut.size(), 255u);
  // 255 is 85 whole copies of "abc", so the cut falls between copies.
  EXPECT_EQ(cut.substr(252), "abc");
  EXPECT_EQ(RepeatText("ab", 200).size(), 255u);
  // 255 is odd: 127 whole pairs and then a lone "a", so a copy may be cut in the middle.
  EXPECT_EQ(RepeatText("ab", 200).back(), 'a');
}

TEST(TextTest, CommonPrefixLength) {
  EXPECT_EQ(CommonPrefixLength("SMITH", "SMITHERS"), 5);
  EXPECT_EQ(CommonPrefixLength("SMITHERS", "SMITH"), 5);
  EXPECT_EQ(CommonPrefixLength("", ""), 0);
  EXPECT_EQ(CommonPrefixLength("abc", "abc"), 3);
  EXPECT_EQ(CommonPrefixLength("abc", "Abc"), 0);  // case matters
  EXPECT_EQ(CommonPrefixLength("abxd", "abyd"), 2);
}

TEST(TextTest, Masks) {
  std::uint8_t byte = 0;
  SetMask(byte, 0x05);
  EXPECT_EQ(byte, 0x05);
  EXPECT_TRUE(MaskSet(byte, 0x05));
  EXPECT_TRUE(MaskSet(byte, 0x04));
  EXPECT_FALSE(MaskSet(byte, 0x06));  // every bit of the mask must be set
  // An empty mask asks for no bits, so it counts as set in whatever byte it is tested against.
  EXPECT_TRUE(MaskSet(byte, 0x00));
  ClearMask(byte, 0x01);
  EXPECT_EQ(byte, 0x04);
}

TEST(TextTest, BitSetLayout) {
  std::array<std::uint8_t, 32> set{};  // 256 bits, as in the invitation set
  SetBit(set, 0);
  SetBit(set, 9);
  SetBit(set, 255);
  // Bit n lives in byte n / 8 with the value 1 << (n % 8), lowest bit first: bit 9 is 0x02 in byte
  // 1, and bit 255 is 0x80 in byte 31.
  EXPECT_EQ(set[0], 0x01);
  EXPECT_EQ(set[1], 0x02);
  EXPECT_EQ(set[31], 0x80);
  EXPECT_TRUE(BitIsSet(set, 9));
  EXPECT_FALSE(BitIsSet(set, 8));
  ClearBit(set, 9);
  EXPECT_FALSE(BitIsSet(set, 9));
  EXPECT_EQ(set[1], 0x00);
  EXPECT_TRUE(BitIsSet(set, 255));
}

TEST(TextTest, BitsOutsideTheSetAreClearAndUntouched) {
  // Two bytes hold bits 0 to 15, so 16 is the first one outside. In C++ -1 / 8 is 0, so checking
  // the byte index alone would let -1 through. All bits start set so that a stray clear shows.
  std::array<std::uint8_t, 2> set{0xFF, 0xFF};
  EXPECT_FALSE(BitIsSet(set, 16));
  EXPECT_FALSE(BitIsSet(set, -1));
  ClearBit(set, 16);
  ClearBit(set, -1);
  SetBit(set, 1000);
  EXPECT_EQ(set[0], 0xFF);
  EXPECT_EQ(set[1], 0xFF);
}

}  // namespace
}  // namespace nb

/*
 * Checks the text helpers on ordinary input and on the edges where their scans or size arithmetic
 * could slip: empty text, zero or negative widths and word numbers, and mixed delimiters. The
 * tests are independent of each other, and the tables print the failing input.
 */
#include "util/format.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

// Text as long as the width, or longer, comes back whole, and widths of 0 or below add nothing.
TEST(FormatTest, PadNeverCuts) {
  EXPECT_EQ(PadLeft("5", 2, '0'), "05");
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("12", 2, '0'), "12");
  EXPECT_EQ(PadLeft("", 3, ' '), "   ");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("abcdef", 5, '.'), "abcdef");
  EXPECT_EQ(PadRight("ab", 0, '.'), "ab");
  EXPECT_EQ(PadRight("ab", -3, '.'), "ab");
  EXPECT_EQ(PadRight("", 79, ' ').size(), 79u);
}

// A run of mixed delimiters separates once, so ",,  " makes no empty words, and delimiters at
// either end add none. Asking for word 2 of a shorter text gives an empty string.
TEST(FormatTest, WordsWithDelimiters) {
  struct Case {
    const char* text;
    const char* delimiters;
    int count;
    const char* second;
  } cases[] = {
      {"MAXLINES 10 20", " ,", 3, "10"},
      {"MAXLINES,10,20", " ,", 3, "10"},
      {"MAXLINES , 10,,  20", " ,", 3, "10"},
      {" ,MAXLINES 10, ", " ,", 2, "10"},
      {"", " ", 0, ""},
      {" ,, ", " ,", 0, ""},
      {"one", " ", 1, ""},
      {"a,b c", " ", 2, "c"},  // the comma is no delimiter here
      {"abc", "", 1, ""},      // no delimiters: the whole text is one word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordCount(c.text, c.delimiters), c.count) << c.text;
    EXPECT_EQ(ExtractWord(c.text, c.delimiters, 2), c.second) << c.text;
  }
  EXPECT_EQ(ExtractWord("MAXLINES , 10,,  20", " ,", 1), "MAXLINES");
  EXPECT_EQ(ExtractWord("MAXLINES , 10,,  20", " ,", 3), "20");
  EXPECT_EQ(ExtractWord("MAXLINES , 10,,  20", " ,", 4), "");
  EXPECT_EQ(ExtractWord("MAXLINES", " ,", 0), "");
  EXPECT_EQ(ExtractWord("MAXLINES", " ,", -1), "");
}

// 16 and 4660 would expose digits stored in the wrong order, and 0 shows that leading zeros are
// kept.
TEST(FormatTest, HexWordIsFourUpperCaseDigits) {
  struct Case {
    std::uint16_t value;
    const char* text;
  } cases[] = {
      {0, "0000"},    {16, "0010"},     {255, "00FF"},   {4096, "1000"},
      {4660, "1234"}, {0xABCD, "ABCD"}, {65535, "FFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexWord(c.value), c.text) << c.value;
  }
}

// Each "\\" in these literals is one backslash. "BBS" has no separator to go by and gets the DOS
// one.
TEST(FormatTest, WithBackslashUsesThePathsOwnSeparator) {
  struct Case {
    const char* directory;
    const char* expected;
  } cases[] = {
      {"C:", "C:"},
      {"C:\\BBS", "C:\\BBS\\"},
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"BBS", "BBS\\"},
      {"/srv/bbs", "/srv/bbs/"},
      {"/srv/bbs/", "/srv/bbs/"},
      {"C:/BBS\\DATA", "C:/BBS\\DATA\\"},  // mixed: a "\" makes it DOS style
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithBackslash(c.directory), c.expected) << c.directory;
  }
}

}  // namespace
}  // namespace nb

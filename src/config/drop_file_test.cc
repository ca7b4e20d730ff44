#include "config/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nb {
namespace {

DateTime Day(int month, int day, int year) {
  DateTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  return date;
}

const DateTime kToday = Day(1, 1, 2026);

DropFile WithLine(int n, const std::string& text, const DateTime& today = kToday) {
  DropFile drop;
  drop.lines[n] = text;
  DeriveDropFileValues(drop, today);
  return drop;
}

TEST(AgeFromBirthDateTest, TwoDigitYearIsTheLatestYearNotAfterToday) {
  struct Case {
    const char* birth;
    DateTime today;
    int age;
  };
  const Case cases[] = {
      {"12/31/70", Day(12, 30, 1993), 22},
      {"12/31/70", Day(12, 31, 1993), 23},
      {"01/01/05", Day(1, 1, 2026), 21},
      {"01/02/05", Day(1, 1, 2026), 20},
      {"02/01/05", Day(1, 31, 2026), 20},
      {"12/31/26", Day(12, 31, 2026), 0},
      {"06/15/27", Day(1, 1, 2026), 98},
      {"06/15/99", Day(6, 15, 1999), 0},
      {"06/15/00", Day(6, 15, 2000), 0},
      {"06/15/99", Day(6, 15, 2000), 1},
      // Born later this year cannot be; it reads as no age rather than wrapping.
      {"12/31/26", Day(1, 1, 2026), 0},
      // Missing or non-digit characters read as 0: month 0, day 0, year 2000.
      {"", Day(1, 1, 2026), 26},
      {"ab/cd/ef", Day(1, 1, 2026), 26},
      {"1/5/70", Day(12, 1, 2026), 26},       // month "1/" is 10, day "/7" 7, no year: 00
      {"12/31/1970", Day(12, 31, 1993), 74},  // characters 7-8 are "19"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgeFromBirthDate(c.birth, c.today), c.age)
        << c.birth << " on " << c.today.month << "/" << c.today.day << "/" << c.today.year;
  }
}

TEST(DeriveDropFileValuesTest, CallerNameIsTheFirstTwoWordsCapitalised) {
  struct Case {
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {"JOHN Q PUBLIC", "John Q"},
      {"mary-ann o'neil smith", "Mary-ann O'neil"},
      {"SYSOP", "Sysop"},
      {"  jane   DOE  ", "Jane Doe"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const DropFile drop = WithLine(10, c.line);
    EXPECT_EQ(drop.callerName, c.name) << c.line;
    EXPECT_EQ(drop.Line(10), c.name) << "stored back";
  }
}

TEST(DeriveDropFileValuesTest, AliasKeepsEveryWord) {
  const DropFile drop = WithLine(36, "the DARK knight");
  EXPECT_EQ(drop.alias, "The Dark Knight");
  EXPECT_EQ(drop.Line(36), "The Dark Knight");
}

TEST(DeriveDropFileValuesTest, GraphicsModes) {
  struct Case {
    const char* line;
    bool ansi, rip;
  };
  const Case cases[] = {
      {"GR", true, false},  {"gr", true, false},   {"RIP", true, true}, {"rip", true, true},
      {"NG", false, false}, {"GR ", false, false}, {"", false, false},  {"7E", false, false},
  };
  for (const Case& c : cases) {
    const DropFile drop = WithLine(20, c.line);
    EXPECT_EQ(drop.ansiCaller, c.ansi) << c.line;
    EXPECT_EQ(drop.ripCaller, c.rip) << c.line;
  }
}

TEST(DeriveDropFileValuesTest, NumbersAreReadAsTheyStand) {
  EXPECT_EQ(WithLine(4, "300").node, 300) << "kept whole, refused where the node file opens";
  EXPECT_EQ(WithLine(4, " 7").node, 7);
  EXPECT_EQ(WithLine(4, "x").node, 0);
  EXPECT_EQ(WithLine(18, "-5").timeLeft, -5);
  EXPECT_EQ(WithLine(18, "99999999").timeLeft, 99999999);
  EXPECT_EQ(WithLine(18, "3600 ").timeLeft, 0);
  EXPECT_EQ(WithLine(15, "100").security, 100);
  EXPECT_EQ(WithLine(15, "99999").security, 65535);
  EXPECT_EQ(WithLine(15, "-1").security, 0);
}

TEST(DeriveDropFileValuesTest, Flags) {
  EXPECT_TRUE(WithLine(8, "Y").pageBell);
  EXPECT_FALSE(WithLine(8, "N").pageBell);
  EXPECT_TRUE(WithLine(9, "Yes").callerAlarm);
  EXPECT_FALSE(WithLine(9, "").callerAlarm);
  EXPECT_TRUE(WithLine(38, "y").errorCorrecting);
  EXPECT_FALSE(WithLine(38, "N").errorCorrecting);
}

}  // namespace
}  // namespace nb

#include "util/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace nb {
namespace {

// The date stays at the DateTime default, 1 January 1900, so readings differ in the time of day
// alone.
DateTime TimeOfDay(int hour, int minute, int second, int hundredths) {
  DateTime t;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return t;
}

// Does not wrap at a day, unlike SecondsOfDay: 25 hours give 90000 here and 3600 there.
constexpr std::uint32_t Hms(int h, int m, int s) {
  return h * 3600u + m * 60u + s;
}

// Whole seconds round to the nearest tick: noon is 43200 * 18.20648 = 786519.9, so 786520. The
// last second starts at 1573022 and its hundredths add 17 at the end, so the count stays below
// kTicksPerDay, the modulus TicksSince works with.
TEST(CalendarTest, ClockTicksOfWholeSeconds) {
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 0, 0)), 0u);
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 1, 0)), 18u);
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 2, 0)), 36u);  // 36.41 rounds down
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 3, 0)), 55u);  // 54.62 rounds up
  EXPECT_EQ(ClockTicks(TimeOfDay(12, 0, 0, 0)), 786520u);
  EXPECT_EQ(ClockTicks(TimeOfDay(23, 59, 59, 0)), 1573022u);
  EXPECT_EQ(ClockTicks(TimeOfDay(23, 59, 59, 99)), 1573039u);
  EXPECT_LT(ClockTicks(TimeOfDay(23, 59, 59, 99)), kTicksPerDay);
}

TEST(CalendarTest, ClockTicksHundredthsTableBoundaries) {
  struct Case {
    int hundredths;
    std::uint32_t added;
  } cases[] = {
      {0, 0},   {5, 0},   {6, 1},   {11, 1},  {12, 2},  {16, 2},  {17, 3},  {22, 3},  {23, 4},
      {27, 4},  {28, 5},  {33, 5},  {34, 6},  {38, 6},  {39, 7},  {44, 7},  {45, 8},  {49, 8},
      {50, 9},  {55, 9},  {56, 10}, {60, 10}, {61, 11}, {66, 11}, {67, 12}, {71, 12}, {72, 13},
      {77, 13}, {78, 14}, {82, 14}, {83, 15}, {88, 15}, {89, 16}, {93, 16}, {94, 17}, {99, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 1, c.hundredths)), 18u + c.added) << c.hundredths;
  }
  // Out of range: as 0 and as 99.
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 1, -1)), 18u);
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 1, 100)), 35u);
  EXPECT_EQ(ClockTicks(TimeOfDay(0, 0, 1, 1000)), 35u);
}

// Besides the usual rule for centuries, the multiples of 4000 tested here are not leap years. A
// short year gets its 1900 first: 96 is 1996, and 0 is 1900, which is no leap year.
TEST(CalendarTest, LeapYears) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {
      {1996, true},  {1900, false}, {2000, true},  {4000, false}, {1999, false},
      {2100, false}, {2400, true},  {8000, false}, {96, true},    {0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  }
}

// A month outside 1..12 has 0 days. Valid dates run from 1 January 1900 to 31 December 2078, and
// both ends are checked from either side.
TEST(CalendarTest, DaysInMonthAndValidity) {
  EXPECT_EQ(DaysInMonth(1, 1993), 31);
  EXPECT_EQ(DaysInMonth(4, 1993), 30);
  EXPECT_EQ(DaysInMonth(2, 1993), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(0, 1993), 0);
  EXPECT_EQ(DaysInMonth(13, 1993), 0);

  EXPECT_TRUE(IsValidDate(31, 12, 2078));
  EXPECT_TRUE(IsValidDate(1, 1, 1900));
  EXPECT_TRUE(IsValidDate(7, 1, 94));  // read as 1994
  EXPECT_FALSE(IsValidDate(1, 1, 2079));
  EXPECT_FALSE(IsValidDate(31, 12, 1899));
  EXPECT_FALSE(IsValidDate(31, 4, 1993));
  EXPECT_FALSE(IsValidDate(29, 2, 1993));
  EXPECT_FALSE(IsValidDate(0, 1, 1993));
  EXPECT_FALSE(IsValidDate(1, 13, 1993));
}

// 1 January 1993 is 93 * 365 days plus 23 leap days, 33968. The invalid mark 65535 lies above the
// last real number, 65378, so it cannot be taken for a date.
TEST(CalendarTest, DayNumbers) {
  struct Case {
    int day, month, year;
    std::uint16_t number;
  } cases[] = {
      {1, 1, 1900, 0},       {31, 1, 1900, 30},    {1, 2, 1900, 31},     {28, 2, 1900, 58},
      {29, 2, 1900, 65535},  {1, 3, 1900, 59},     {1, 1, 1901, 365},    {1, 1, 1993, 33968},
      {1, 1, 93, 33968},     {29, 2, 1993, 65535}, {29, 2, 2000, 36583}, {1, 3, 2000, 36584},
      {31, 12, 2078, 65378}, {1, 1, 2079, 65535},  {0, 1, 1993, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.day, c.month, c.year), c.number)
        << c.day << '.' << c.month << '.' << c.year;
  }
}

// Finds a gap or a repeated number at any month or year end. The range has 179 * 365 + 44 leap
// days = 65379 dates, numbered from 0 to 65378.
TEST(CalendarTest, DayNumbersRunWithoutGapsFrom1900To2078) {
  int expected = 0;
  for (int year = 1900; year <= 2078; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(month, year); ++day) {
        // ASSERT ends the test at the first wrong date; with EXPECT, one skipped number would
        // report every later date as well.
        ASSERT_EQ(DayNumber(day, month, year), expected) << day << '.' << month << '.' << year;
        ++expected;
      }
    }
  }
  EXPECT_EQ(expected, 65379);
}

// Totals of a day or more wrap at 86400: 23:59:60 gives 0. A minute of 60 simply counts as an
// hour.
TEST(CalendarTest, SecondsOfDay) {
  EXPECT_EQ(SecondsOfDay(0, 0, 0), 0u);
  EXPECT_EQ(SecondsOfDay(23, 59, 59), 86399u);
  EXPECT_EQ(SecondsOfDay(25, 0, 0), 3600u);
  EXPECT_EQ(SecondsOfDay(0, 60, 0), 3600u);
  EXPECT_EQ(SecondsOfDay(23, 59, 60), 0u);
}

// Crossing midnight does not make a day by itself. In the third row two days less 500 seconds
// become 1 day and 85900 seconds, so the seconds stay below 86400.
TEST(CalendarTest, StampDifferenceInEitherOrder) {
  struct Case {
    TimeStamp a, b;
    std::uint16_t days;
    std::uint32_t seconds;
  } cases[] = {
      {{100, 100}, {100, 50}, 0, 50},
      {{100, Hms(23, 0, 0)}, {101, Hms(1, 0, 0)}, 0, Hms(2, 0, 0)},
      {{100, 1000}, {102, 500}, 1, 85900},
      {{100, 1000}, {102, 1000}, 2, 0},
      {{7, 7}, {7, 7}, 0, 0},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      StampDistance d = swap ? StampDifference(c.b, c.a) : StampDifference(c.a, c.b);
      EXPECT_EQ(d.days, c.days) << c.a.day << '/' << c.a.seconds << " swap " << swap;
      EXPECT_EQ(d.seconds, c.seconds) << c.a.day << '/' << c.a.seconds << " swap " << swap;
    }
  }
}

// Negative sums borrow whole days until the seconds are in range: 10 - 100000 = -99990, and two
// days added give 72810 on day 98. The last two rows use the largest and smallest 32-bit values;
// the smallest is written as a subtraction because 2147483648 does not fit an int.
TEST(CalendarTest, AddToStampCarries) {
  struct Case {
    TimeStamp stamp;
    std::uint16_t days;
    std::int32_t seconds;
    TimeStamp expected;
  } cases[] = {
      {{100, Hms(23, 59, 30)}, 0, 60, {101, 30}},
      {{100, 10}, 0, -100000, {98, 72810}},
      {{100, 0}, 0, -1, {99, 86399}},
      {{100, 500}, 0, -86400, {99, 500}},
      {{100, 500}, 0, -500, {100, 0}},
      {{100, 500}, 0, -501, {99, 86399}},
      {{100, 500}, 5, 0, {105, 500}},
      {{100, 500}, 1, 3 * 86400 + 10, {104, 510}},
      {{100, 500}, 2, -86400, {101, 500}},
      {{0, 0}, 0, 2147483647, {24855, 11647}},
      {{30000, 20000}, 0, -2147483647 - 1, {5145, 8352}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddToStamp(c.stamp, c.days, c.seconds), c.expected)
        << c.stamp.day << '/' << c.stamp.seconds << " + " << c.days << "d " << c.seconds << "s";
  }
}

// The fields follow DateTime's order of year, month, day, so this is 7 January 1994: 34333 for 1
// January plus 6. The 50 hundredths are dropped, not rounded up.
TEST(CalendarTest, StampNowReadsTheClock) {
  DateTime now{1994, 1, 7, 9, 5, 3, 50};
  TimeStamp expected{34339, Hms(9, 5, 3)};
  EXPECT_EQ(StampNow(now), expected);
}

// Full spans of 86400 seconds count, not changes of date: 23:30 to 23:00 two dates later is still
// 1 day.
TEST(CalendarTest, DaysBetweenCountsWholeDaysInEitherOrder) {
  struct Case {
    TimeStamp a, b;
    std::uint16_t days;
  } cases[] = {
      {{10, Hms(23, 0, 0)}, {11, Hms(1, 0, 0)}, 0},
      {{10, Hms(23, 0, 0)}, {12, Hms(23, 30, 0)}, 2},
      {{10, Hms(23, 30, 0)}, {12, Hms(23, 0, 0)}, 1},
      {{10, 5}, {10, 5}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysBetween(c.a, c.b), c.days);
    EXPECT_EQ(DaysBetween(c.b, c.a), c.days);
  }
}

// The largest distance reported is 86399; at exactly 86400 the answer is already -1.
TEST(CalendarTest, SecondsApartWithinADay) {
  struct Case {
    TimeStamp stamp, now;
    std::int32_t seconds;
  } cases[] = {
      {{10, Hms(23, 0, 0)}, {11, Hms(1, 0, 0)}, 7200},
      {{10, 100}, {11, 99}, 86399},
      {{10, 100}, {11, 100}, -1},  // a whole day apart
      {{10, 100}, {20, 0}, -1},
      {{10, 100}, {10, 100}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsApart(c.stamp, c.now), c.seconds);
    EXPECT_EQ(SecondsApart(c.now, c.stamp), c.seconds);
  }
}

TEST(CalendarTest, TimeLeftText) {
  const TimeStamp now{200, Hms(22, 0, 0)};
  struct Case {
    TimeStamp endsAt;
    const char* text;
  } cases[] = {
      {{200, Hms(23, 5, 9)}, "01:05:09"},
      {{201, Hms(1, 0, 0)}, "03:00:00"},  // across midnight
      {{201, Hms(22, 0, 0) + 3 * 3600}, "27:00:00"},
      {{204, Hms(22, 0, 0)}, "96:00:00"},
      {{204, Hms(23, 59, 59)}, "97:59:59"},
      {{205, Hms(2, 0, 0)}, "100:00:00"},  // hours never cut
      {{210, Hms(22, 0, 0)}, "240:00:00"},
      {{200, Hms(22, 0, 0)}, "00:00:00"},
      {{200, Hms(21, 59, 30)}, "00:00:30"},  // past the end: time since it
      {{199, Hms(21, 0, 0)}, "25:00:00"},
  };
  for (const Case& c : cases) {
    // The result is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(TimeLeftText(c.endsAt, now), c.text);
  }
}

// The full day comes out about 7 ms above 86400000, because kTicksPerDay is itself rounded up from
// 1573039.87 ticks; hence the tolerance.
TEST(TicksToMillisecondsTest, RoundsUpSoThatTheTicksHavePassed) {
  EXPECT_EQ(TicksToMilliseconds(0), 0);
  EXPECT_EQ(TicksToMilliseconds(1), 55);       // 54.925 ms
  EXPECT_EQ(TicksToMilliseconds(45), 2472);    // the event tick, 2471.6 ms
  EXPECT_EQ(TicksToMilliseconds(546), 29990);  // the display-file pause, 29989.3 ms
  EXPECT_NEAR(TicksToMilliseconds(kTicksPerDay), 86400000, 10);
}

// Splits hundredths since midnight into clock fields: 4321000 is 12:00:10.00. The input must stay
// below 8640000, or the hour becomes 24.
DateTime AtHundredths(std::int64_t h) {
  return TimeOfDay(static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60),
                   static_cast<int>(h / 100 % 60), static_cast<int>(h % 100));
}

TEST(MillisecondsUntilTicksTest, EndsInTheFirstHundredthThatReadsTheTicks) {
  // From every hundredth of a few seconds, and of the last seconds before
  // midnight, with the tick 1 and 45 ticks on: the wait ends on the first
  // hundredth whose count reaches it, which a tick's length does not always.
  for (std::int64_t base : {std::int64_t{0}, std::int64_t{4321000}, std::int64_t{8639000}}) {
    for (std::int64_t h = base; h < base + 400; ++h) {
      for (std::uint32_t ahead : {1u, 45u}) {
        const std::uint32_t due = ClockTicks(AtHundredths(h)) + ahead;
        // The limit of 3000 ms is longer than 45 ticks (about 2472 ms), so it does not cut these
        // waits short.
        const int ms = MillisecondsUntilTicks(AtHundredths(h), due, 3000);
        // The division by 10 below would hide a remainder, so whole hundredths are required first.
        ASSERT_EQ(ms % 10, 0);
        const std::int64_t end = h + ms / 10;
        if (end >= 8640000) {
          EXPECT_EQ(end, 8640000) << "stops at midnight, from " << h;
          continue;
        }
        EXPECT_GE(ClockTicks(AtHundredths(end)), due) << "from " << h << ", " << ahead;
        // The hundredth before the end must still read too low, which proves the wait is no longer
        // than needed. Since `due` is ahead of the start, that hundredth is never before `h`.
        EXPECT_LT(ClockTicks(AtHundredths(end - 1)), due) << "from " << h << ", " << ahead;
      }
    }
  }
}

TEST(MillisecondsUntilTicksTest, TheFirstHundredthThatReadsACount) {
  EXPECT_EQ(FirstHundredthReading(0), 0);
  EXPECT_EQ(FirstHundredthReading(kTicksPerDay), kHundredthsPerDay);
  EXPECT_EQ(FirstHundredthReading(0xFFFFFFFFu), kHundredthsPerDay);
  for (std::uint32_t due : {1u, 18u, 45u, 786520u, 786521u, kTicksPerDay - 1}) {
    const std::int64_t first = FirstHundredthReading(due);
    ASSERT_GT(first, 0) << due;
    ASSERT_LT(first, kHundredthsPerDay) << due;
    EXPECT_GE(ClockTicks(AtHundredths(first)), due);
    EXPECT_LT(ClockTicks(AtHundredths(first - 1)), due);
  }
}

// A negative limit gives 0, not a negative wait. The last line asks for a count the clock never
// reads, so the wait lasts the 10 hundredths left until midnight, 100 ms.
TEST(MillisecondsUntilTicksTest, LimitsAndTicksAlreadyRead) {
  const DateTime noon = TimeOfDay(12, 0, 0, 0);
  const std::uint32_t now = ClockTicks(noon);
  EXPECT_EQ(MillisecondsUntilTicks(noon, now, 3000), 0);
  EXPECT_EQ(MillisecondsUntilTicks(noon, now - 5, 3000), 0);
  EXPECT_EQ(MillisecondsUntilTicks(noon, now + 1000, 3000), 3000);
  EXPECT_EQ(MillisecondsUntilTicks(noon, now + 45, 0), 0);
  EXPECT_EQ(MillisecondsUntilTicks(noon, now + 45, -7), 0);
  EXPECT_EQ(MillisecondsUntilTicks(TimeOfDay(23, 59, 59, 90), kTicksPerDay + 40, 3000), 100);
}

}  // namespace
}  // namespace nb

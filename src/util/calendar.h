// Clock ticks, calendar arithmetic and time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace nb {

// What the host clock reports: the local date and time of day.
struct DateTime {
  int year = 1900;  // full year
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// A 16-bit day number counted from 1 January 1900 (day 0) and the seconds
// since midnight (0..86399).
struct TimeStamp {
  std::uint16_t day = 0;
  std::uint32_t seconds = 0;
  friend bool operator==(const TimeStamp&, const TimeStamp&) = default;
};

// PC timer ticks (18.20648 a second) since midnight.
inline constexpr std::uint32_t kTicksPerDay = 1573040;
std::uint32_t ClockTicks(const DateTime& now);
// The ticks from `start` to `now`, two ClockTicks readings less than a day
// apart: the count restarts at midnight, and the distance is taken around it.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) {
  return (now + kTicksPerDay - start) % kTicksPerDay;
}
// How long `ticks` timer ticks last, in whole milliseconds rounded up, so
// that a wait of that length never ends before the ticks have passed.
int TicksToMilliseconds(std::uint32_t ticks);
// How long after `now` ClockTicks first reads `due` or more, in milliseconds
// (whole hundredths, the clock's step), at most `limit_ms`, and at most the
// time to midnight, where the count falls back. Because the count grows
// unevenly within a second, TicksToMilliseconds of the difference can end a
// wait one tick short; this one never does. 0 when `due` is already read.
int MillisecondsUntilTicks(const DateTime& now, std::uint32_t due, int limit_ms);
// The same in two steps, for a clock that waits for one count many times:
// the first hundredth of the day (0 at midnight) at which ClockTicks reads
// `due` or more (kHundredthsPerDay when none does), then the wait from
// `now` until that hundredth.
inline constexpr std::int64_t kHundredthsPerDay = 86400LL * 100;
std::int64_t FirstHundredthReading(std::uint32_t due);
int MillisecondsUntilHundredth(const DateTime& now, std::int64_t first, int limit_ms);

// A year below 100 is read as 1900 plus it.
bool IsLeapYear(int year);
int DaysInMonth(int month, int year);
bool IsValidDate(int day, int month, int year);
// Days since 1 January 1900; 65535 for an invalid date.
std::uint16_t DayNumber(int day, int month, int year);
std::uint32_t SecondsOfDay(int hour, int minute, int second);

// Milliseconds since 1 January 1900 (whole hundredths, the clock's step),
// for measuring short spans of wall-clock time.
std::int64_t MillisecondsOf(const DateTime& when);

struct StampDistance {
  std::uint16_t days = 0;
  std::uint32_t seconds = 0;
};
// Distance between two stamps, whichever is earlier; never negative.
StampDistance StampDifference(const TimeStamp& a, const TimeStamp& b);
// Moves a stamp by days and a signed number of seconds, carrying into days.
// The day number wraps as a 16-bit value.
TimeStamp AddToStamp(const TimeStamp& stamp, std::uint16_t days, std::int32_t seconds);

// True once `now` has come to the stamp: an earlier day, or the same day
// and not later in it.
bool StampReached(const TimeStamp& stamp, const TimeStamp& now);

// The stamp of a clock reading.
TimeStamp StampNow(const DateTime& now);
// Whole days between two stamps, whichever is earlier.
std::uint16_t DaysBetween(const TimeStamp& a, const TimeStamp& b);
// Seconds between now and the stamp, whichever is earlier, when less than a
// whole day apart; -1 otherwise.
std::int32_t SecondsApart(const TimeStamp& stamp, const TimeStamp& now);
// "HH:MM:SS" distance between now and endsAt, hours unbounded ("100:00:00").
std::string TimeLeftText(const TimeStamp& endsAt, const TimeStamp& now);

}  // namespace nb

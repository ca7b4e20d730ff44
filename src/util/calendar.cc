#include "util/calendar.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/format.h"

namespace nb {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Ticks are 18.20648 a second; kept in integers as 1820648 per 100000 s.
constexpr std::int64_t kTicksPer100000Seconds = 1820648;

// Upper end of each hundredths range; the index of the first range that
// holds the hundredths is the number of ticks they add.
constexpr int kHundredthsRangeEnds[] = {5,  11, 16, 22, 27, 33, 38, 44, 49,
                                        55, 60, 66, 71, 77, 82, 88, 93, 99};

int FullYear(int year) {
  return year < 100 ? year + 1900 : year;
}

// The ticks each hundredth adds, looked up: the count is read many times a
// second.
constexpr std::array<std::uint8_t, 100> kHundredthsTicks = [] {
  std::array<std::uint8_t, 100> ticks{};
  std::uint8_t range = 0;
  for (int hundredths = 0; hundredths < 100; ++hundredths) {
    while (hundredths > kHundredthsRangeEnds[range]) {
      ++range;
    }
    ticks[static_cast<std::size_t>(hundredths)] = range;
  }
  return ticks;
}();

// Below 0 as 0, above 99 as 99.
std::uint32_t HundredthsTicks(int hundredths) {
  return kHundredthsTicks[static_cast<std::size_t>(std::clamp(hundredths, 0, 99))];
}

// Remainder in 0..divisor-1 for negative values as well.
std::int64_t FloorMod(std::int64_t value, std::int64_t divisor) {
  std::int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

std::string TwoDigits(std::int64_t value) {
  return PadLeft(std::to_string(value), 2, '0');
}

// The tick count at a time of day given in seconds and hundredths.
std::uint32_t TicksAt(std::int64_t seconds, int hundredths) {
  // Round half up to the nearest tick.
  std::int64_t ticks = (seconds * kTicksPer100000Seconds + 50000) / 100000;
  return static_cast<std::uint32_t>(ticks) + HundredthsTicks(hundredths);
}

}  // namespace

std::uint32_t ClockTicks(const DateTime& now) {
  return TicksAt(now.hour * 3600LL + now.minute * 60LL + now.second, now.hundredths);
}

std::int64_t FirstHundredthReading(std::uint32_t due) {
  // The count never falls within a day (a second adds 18 or 19 ticks, its
  // hundredths 17), so the first hundredth that reads `due` is found by
  // halving.
  const auto ticks_at = [](std::int64_t h) { return TicksAt(h / 100, static_cast<int>(h % 100)); };
  if (ticks_at(0) >= due) {
    return 0;
  }
  std::int64_t low = 0;  // reads less than `due`
  std::int64_t high = kHundredthsPerDay - 1;
  if (ticks_at(high) < due) {
    return kHundredthsPerDay;
  }
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (ticks_at(middle) >= due ? high : low) = middle;
  }
  return high;
}

int MillisecondsUntilHundredth(const DateTime& now, std::int64_t first, int limit_ms) {
  const int limit = std::max(limit_ms, 0);
  const std::int64_t start = (now.hour * 3600LL + now.minute * 60LL + now.second) * 100 +
                             std::clamp(now.hundredths, 0, 99);
  if (start >= first) {
    return 0;
  }
  const std::int64_t high = std::min(start + limit / 10, kHundredthsPerDay);
  if (high == kHundredthsPerDay || high < first) {
    return static_cast<int>(std::min<std::int64_t>((high - start) * 10, limit));
  }
  // `now` may lie anywhere within its hundredth: waiting whole hundredths
  // from it lands within the one that reads `due`, never before it.
  return static_cast<int>((first - start) * 10);
}

int MillisecondsUntilTicks(const DateTime& now, std::uint32_t due, int limit_ms) {
  return MillisecondsUntilHundredth(now, FirstHundredthReading(due), limit_ms);
}

int TicksToMilliseconds(std::uint32_t ticks) {
  const std::int64_t ms =
      (std::int64_t{ticks} * 100000 * 1000 + kTicksPer100000Seconds - 1) / kTicksPer100000Seconds;
  return static_cast<int>(std::min<std::int64_t>(ms, INT32_MAX));
}

bool IsLeapYear(int year) {
  year = FullYear(year);
  if (year % 4 != 0 || year % 4000 == 0) {
    return false;
  }
  if (year % 100 != 0) {
    return true;
  }
  return year % 400 == 0;
}

int DaysInMonth(int month, int year) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

bool IsValidDate(int day, int month, int year) {
  year = FullYear(year);
  return year >= 1900 && year <= 2078 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(month, year);
}

std::uint16_t DayNumber(int day, int month, int year) {
  if (!IsValidDate(day, month, year)) {
    return 65535;
  }
  year = FullYear(year);
  // The formula below counts 1900 as a leap year; its first two months are
  // counted directly instead.
  if (year == 1900 && month <= 2) {
    return static_cast<std::uint16_t>(month == 1 ? day - 1 : day + 30);
  }
  int m = month;
  int y = year - 1900;
  if (month <= 2) {
    m += 12;
    y -= 1;
  }
  return static_cast<std::uint16_t>(day + 1461 * y / 4 + (153 * m - 457) / 5 + 58);
}

std::uint32_t SecondsOfDay(int hour, int minute, int second) {
  std::int64_t total = FloorMod(hour, 24) * 3600 + minute * 60LL + second;
  return static_cast<std::uint32_t>(FloorMod(total, kSecondsPerDay));
}

StampDistance StampDifference(const TimeStamp& a, const TimeStamp& b) {
  bool aFirst = a.day < b.day || (a.day == b.day && a.seconds <= b.seconds);
  const TimeStamp& earlier = aFirst ? a : b;
  const TimeStamp& later = aFirst ? b : a;
  StampDistance distance;
  distance.days = static_cast<std::uint16_t>(later.day - earlier.day);
  if (later.seconds < earlier.seconds) {
    distance.days = static_cast<std::uint16_t>(distance.days - 1);
    distance.seconds = later.seconds + kSecondsPerDay - earlier.seconds;
  } else {
    distance.seconds = later.seconds - earlier.seconds;
  }
  return distance;
}

TimeStamp AddToStamp(const TimeStamp& stamp, std::uint16_t days, std::int32_t seconds) {
  // Day numbers are 16-bit and wrap as such.
  std::int64_t day = stamp.day + static_cast<std::int64_t>(days);
  std::int64_t secs = stamp.seconds;
  if (seconds >= 0) {
    std::int64_t total = secs + seconds;
    day += total / kSecondsPerDay;
    secs = total % kSecondsPerDay;
  } else {
    std::int64_t back = -static_cast<std::int64_t>(seconds);
    day -= back / kSecondsPerDay;
    std::int64_t rest = back % kSecondsPerDay;
    if (secs < rest) {
      day -= 1;
      secs += kSecondsPerDay;
    }
    secs -= rest;
  }
  return {static_cast<std::uint16_t>(FloorMod(day, 65536)), static_cast<std::uint32_t>(secs)};
}

bool StampReached(const TimeStamp& stamp, const TimeStamp& now) {
  return stamp.day < now.day || (stamp.day == now.day && stamp.seconds <= now.seconds);
}

TimeStamp StampNow(const DateTime& now) {
  return {DayNumber(now.day, now.month, now.year), SecondsOfDay(now.hour, now.minute, now.second)};
}

std::uint16_t DaysBetween(const TimeStamp& a, const TimeStamp& b) {
  return StampDifference(a, b).days;
}

std::int32_t SecondsApart(const TimeStamp& stamp, const TimeStamp& now) {
  StampDistance distance = StampDifference(stamp, now);
  return distance.days == 0 ? static_cast<std::int32_t>(distance.seconds) : -1;
}

std::string TimeLeftText(const TimeStamp& endsAt, const TimeStamp& now) {
  StampDistance distance = StampDifference(endsAt, now);
  std::int64_t hours = distance.days * 24LL + distance.seconds / 3600;
  std::int64_t minutes = distance.seconds / 60 % 60;
  std::int64_t seconds = distance.seconds % 60;
  return TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

std::int64_t MillisecondsOf(const DateTime& when) {
  const std::int64_t day = DayNumber(when.day, when.month, when.year);
  return (day * 86400 + SecondsOfDay(when.hour, when.minute, when.second)) * 1000 +
         when.hundredths * 10;
}

}  // namespace nb

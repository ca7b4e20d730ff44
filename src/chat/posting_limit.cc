#include "chat/posting_limit.h"

namespace nb {
namespace {

std::int64_t MillisecondsOf(const DateTime& when) {
  const std::int64_t day = DayNumber(when.day, when.month, when.year);
  return (day * 86400 + SecondsOfDay(when.hour, when.minute, when.second)) * 1000 +
         when.hundredths * 10;
}

}  // namespace

bool PostingLimit::Allow(const DateTime& now, int burst, int seconds) {
  if (burst <= 0) {
    return true;
  }
  const std::int64_t window_ms = std::int64_t{seconds} * 1000;
  const std::int64_t ms = MillisecondsOf(now);
  // A clock set back starts the count afresh rather than locking the
  // caller out until it catches up.
  while (!recent_.empty() && (ms - recent_.front() >= window_ms || ms < recent_.back())) {
    recent_.pop_front();
  }
  if (static_cast<int>(recent_.size()) >= burst) {
    return false;
  }
  recent_.push_back(ms);
  return true;
}

}  // namespace nb

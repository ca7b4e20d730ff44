#include "chat/posting_limit.h"

#include <algorithm>

namespace nb {

void PostingLimit::Forget(std::int64_t ms, int seconds) {
  const std::int64_t window_ms = std::int64_t{seconds} * 1000;
  // A clock set back starts the count afresh rather than holding the
  // caller back until it catches up.
  while (!recent_.empty() && (ms - recent_.front() >= window_ms || ms < recent_.back())) {
    recent_.pop_front();
  }
}

int PostingLimit::MillisecondsUntilPost(const DateTime& now, int burst, int seconds) {
  if (burst <= 0) {
    recent_.clear();
    return 0;
  }
  const std::int64_t ms = MillisecondsOf(now);
  Forget(ms, seconds);
  const std::size_t most = static_cast<std::size_t>(burst);
  if (recent_.size() < most) {
    return 0;
  }
  // Room for one more once all but burst - 1 of them have left the window.
  const std::int64_t room_at = recent_[recent_.size() - most] + std::int64_t{seconds} * 1000;
  return static_cast<int>(std::max<std::int64_t>(room_at - ms, 1));
}

void PostingLimit::Count(const DateTime& now, int posts, int burst, int seconds) {
  if (burst <= 0 || posts <= 0) {
    return;
  }
  const std::int64_t ms = MillisecondsOf(now);
  Forget(ms, seconds);
  recent_.insert(recent_.end(), static_cast<std::size_t>(posts), ms);
}

}  // namespace nb

// How fast one caller may post: the message ring keeps a fixed number of
// messages and drops what a reader has not reached, so one caller posting
// at full speed would wipe the channel for everybody else. A caller may
// post a burst of messages at once, then at a steady rate.
#pragma once

#include <cstdint>
#include <deque>

#include "util/calendar.h"

namespace nb {

class PostingLimit {
 public:
  // Milliseconds from `now` until one more post keeps within at most
  // `burst` posts in any `seconds` seconds; 0 when one may be made now,
  // and always with a burst of 0 (no limit).
  int MillisecondsUntilPost(const DateTime& now, int burst, int seconds);
  // `posts` were made at `now`; they count whether or not they kept
  // within the limit, so that one command posting several messages has
  // the caller wait the longer.
  void Count(const DateTime& now, int posts, int burst, int seconds);

 private:
  // Forgets the posts that left the window by `ms`, and all of them when
  // the clock was set back.
  void Forget(std::int64_t ms, int seconds);

  // The times of the posts within the window, oldest first.
  std::deque<std::int64_t> recent_;
};

}  // namespace nb

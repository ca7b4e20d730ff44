// How fast one caller may post: the message ring keeps a fixed number of
// messages and drops what a reader has not reached, so one caller posting
// at full speed would wipe the channel for everybody else. A caller may
// post a burst of lines at once, then at a steady rate.
#pragma once

#include <cstdint>
#include <deque>

#include "util/calendar.h"

namespace nb {

class PostingLimit {
 public:
  // True when a post at this moment keeps within at most `burst` posts in
  // any `seconds` seconds (a burst of 0 is no limit); it then counts. A
  // refused post does not count.
  bool Allow(const DateTime& now, int burst, int seconds);

 private:
  // The times of the posts within the window, oldest first.
  std::deque<std::int64_t> recent_;
};

}  // namespace nb

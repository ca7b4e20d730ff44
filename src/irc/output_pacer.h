// Lines to the server held in order and let out no faster than servers
// allow, so that none disconnects us for flooding. The rule is RFC 1459's
// (section 8.10) as ircd and its descendants apply it: each line costs
// per_line plus a second per bytes_per_second bytes, a clock of the costs
// runs ahead of real time, and a line waits while it would put that clock
// more than `window` ahead. With the defaults that is a burst of four short
// lines and then one every 2.2 s or so, and never more than 1.2 KB in a
// burst: below ngircd's pace (it reads three lines and 256 bytes a second
// of a client, with a 2 KB buffer) and the stricter networks' limits.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "irc/clock.h"

namespace nb::irc {

struct PacerLimits {
  Millis per_line{2000};
  int bytes_per_second = 120;
  Millis window{10000};
};

class OutputPacer {
 public:
  explicit OutputPacer(PacerLimits limits = {}) : limits_(limits) {}

  // Holds a line (CR LF included) behind the others.
  void Push(std::string line);
  // Holds a line before all others: a PONG must not wait behind a backlog.
  void PushUrgent(std::string line);
  // When the next held line may go: `now` if it may go already, a later
  // time if it must wait, nullopt when nothing is held.
  std::optional<Millis> Due(Millis now) const;
  // The next held line if it may go now (its cost is then counted).
  std::optional<std::string> Take(Millis now);
  // Drops what is held and starts a fresh burst (a new connection).
  void Clear();

  std::size_t held() const { return lines_.size(); }

 private:
  Millis Cost(const std::string& line) const;
  Millis Ahead(Millis now) const;

  PacerLimits limits_;
  std::deque<std::string> lines_;
  std::optional<Millis> costs_until_;
};

// The waits between attempts to reach a server: first, twice that, and so
// on up to cap; Reset after a link that worked starts again from first.
class Backoff {
 public:
  explicit Backoff(Millis first = Millis(1000), Millis cap = Millis(60000))
      : first_(first), cap_(cap), next_(first) {}

  // The wait before the next attempt; each call doubles the one after.
  Millis Next();
  void Reset() { next_ = first_; }

 private:
  Millis first_;
  Millis cap_;
  Millis next_;
};

}  // namespace nb::irc

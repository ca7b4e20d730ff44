#include "irc/output_pacer.h"

#include <algorithm>

namespace nb::irc {

void OutputPacer::Push(std::string line) {
  lines_.push_back(std::move(line));
}

void OutputPacer::PushUrgent(std::string line) {
  lines_.push_front(std::move(line));
}

Millis OutputPacer::Cost(const std::string& line) const {
  const auto bytes = static_cast<Millis::rep>(line.size());
  const Millis::rep rate = limits_.bytes_per_second;
  // Rounded up, so that the sum never falls short of the server's count.
  const Millis cost = limits_.per_line + Millis((bytes * 1000 + rate - 1) / rate);
  // A line dearer than the whole window would never go.
  return std::min(cost, limits_.window);
}

// The clock of the costs, never behind real time.
Millis OutputPacer::Ahead(Millis now) const {
  return costs_until_ ? std::max(*costs_until_, now) : now;
}

std::optional<Millis> OutputPacer::Due(Millis now) const {
  if (lines_.empty()) {
    return std::nullopt;
  }
  const Millis free_from = Ahead(now) + Cost(lines_.front()) - limits_.window;
  return std::max(now, free_from);
}

std::optional<std::string> OutputPacer::Take(Millis now) {
  const std::optional<Millis> due = Due(now);
  if (!due || *due > now) {
    return std::nullopt;
  }
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  costs_until_ = Ahead(now) + Cost(line);
  return line;
}

void OutputPacer::Clear() {
  lines_.clear();
  costs_until_.reset();
}

Millis Backoff::Next() {
  const Millis wait = next_;
  next_ = std::min(next_ * 2, cap_);
  return wait;
}

}  // namespace nb::irc

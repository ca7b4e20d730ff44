// The private-chat requests this caller has received, one flag per node,
// and when they all expire: 300 seconds after the last one arrived.
#pragma once

#include <bitset>

#include "util/calendar.h"

namespace nb {

class ChatRequests {
 public:
  static constexpr int kNodes = 250;
  static constexpr std::int32_t kLifetimeSeconds = 300;

  explicit ChatRequests(TimeStamp now) : reset_at_(now) {}

  // A request from node n arrived now (nodes outside 1..250 are ignored).
  void Received(int n, TimeStamp now);
  bool From(int n) const { return n >= 1 && n <= kNodes && flags_[n]; }
  void Clear(int n);
  // All requests expire; the next clearing is kLifetimeSeconds away.
  void ClearAll(TimeStamp now);

  const TimeStamp& reset_at() const { return reset_at_; }

 private:
  std::bitset<kNodes + 1> flags_;
  TimeStamp reset_at_;
};

}  // namespace nb

// The check the main loop runs about every 2.5 seconds without events (and
// once at start-up): today it redraws the status lines. It also keeps the
// session's activity clock, which the inactivity and time limits use.
#pragma once

#include <cstdint>

namespace nb {

class Session;

class PeriodicCheck {
 public:
  // The activity clock starts now.
  explicit PeriodicCheck(Session& session);

  void Run();

  // A key from either side: the inactivity limits start again.
  void NoteKey();
  // The end of the session moved: the five-minute warning may come again.
  void EndOfSessionMoved() { time_warned_ = false; }

  std::uint32_t last_key_tick() const { return last_key_tick_; }
  bool time_warned() const { return time_warned_; }
  bool inactivity_warned() const { return inactivity_warned_; }

 private:
  Session& session_;
  std::uint32_t last_key_tick_ = 0;
  bool time_warned_ = false;
  bool inactivity_warned_ = false;
};

}  // namespace nb

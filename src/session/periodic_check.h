// The check the main loop runs about every 2.5 seconds without events (and
// once at start-up): it ends a private chat whose partner has gone, lays
// the split screen out anew when a member left, and redraws the status
// lines. It also keeps the session's activity clock, which the inactivity
// and time limits use.
#pragma once

#include <cstdint>

namespace nb {

class PrivateChat;
class Session;
class SplitScreen;

class PeriodicCheck {
 public:
  // The activity clock starts now.
  PeriodicCheck(Session& session, PrivateChat& private_chat, SplitScreen& split);

  void Run();

  // A key from either side: the inactivity limits start again.
  void NoteKey();
  // The end of the session moved: the five-minute warning may come again.
  void EndOfSessionMoved() { time_warned_ = false; }

  std::uint32_t last_key_tick() const { return last_key_tick_; }
  bool time_warned() const { return time_warned_; }
  bool inactivity_warned() const { return inactivity_warned_; }

 private:
  void CheckPartner();

  Session& session_;
  PrivateChat& private_chat_;
  SplitScreen& split_;
  std::uint32_t last_key_tick_ = 0;
  bool time_warned_ = false;
  bool inactivity_warned_ = false;
};

}  // namespace nb

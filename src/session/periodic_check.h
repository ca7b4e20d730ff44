// The check the main loop runs about every 2.5 seconds without events,
// once at start-up and after the profile screen. It re-reads the own
// record, clears the records of nodes that died, leaves a node channel
// whose owner has gone and a private chat whose partner has, lays the
// split screen out anew when a member left, warns and then stops an idle
// caller, warns five minutes before the caller's time is up and ends the
// session when it is, lets old chat requests expire, and redraws the
// status lines. It also keeps the session's activity clock.
#pragma once

#include <cstdint>

namespace nb {

class ChatContext;
struct ChatUnits;

class PeriodicCheck {
 public:
  // Idle this long, the caller is warned; this long, the session stops.
  static constexpr std::uint32_t kWarnAfterTicks = 4368;  // 240 seconds
  static constexpr std::uint32_t kStopAfterTicks = 5460;  // 300 seconds

  // The activity clock starts now.
  PeriodicCheck(ChatContext& context, ChatUnits& chat);

  void Run();

  // A key from either side: the inactivity limits start again.
  void NoteKey();
  // The end of the session moved: the five-minute warning may come again.
  void EndOfSessionMoved() { time_warned_ = false; }

  // Ticks since the last key, counted across midnight.
  std::uint32_t IdleTicks();
  std::uint32_t last_key_tick() const { return last_key_tick_; }
  bool time_warned() const { return time_warned_; }
  bool inactivity_warned() const { return inactivity_warned_; }

 private:
  void CheckChannel();
  void CheckPartner();
  void CheckInactivity();
  void CheckTime();

  ChatContext& context_;
  ChatUnits& chat_;
  std::uint32_t last_key_tick_ = 0;
  bool time_warned_ = false;
  bool inactivity_warned_ = false;
};

}  // namespace nb

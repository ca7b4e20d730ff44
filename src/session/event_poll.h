// The main loop's question "what happened?": one poll of the timer, both
// keyboards, the private-chat partner's ring, the message ring and the
// split-screen windows' rings, in that order, answered with an event code.
// It never sleeps: when nothing happened the loop sleeps in the host's
// wait (Platform::WaitForEvent) until one of them may have changed.
#pragma once

#include <cstdint>

namespace nb {

class Clock;

enum class Event {
  kNothing = 0,
  kMessage = 1,        // a message is waiting in the message ring
  kPartnerStream = 2,  // the private-chat partner's ring has bytes
  kLocalKey = 3,       // a key on the local keyboard
  kRemoteKey = 4,      // the caller typed a character
  kTick = 5,           // 45 ticks since the last tick
  kWindowStream = 6,   // a split-screen window's node has bytes
};

// The things the wait looks at, answered by the session.
class EventSources {
 public:
  virtual ~EventSources() = default;
  virtual bool LocalKeyWaiting() = 0;
  // The caller's key, when the port is open.
  virtual bool RemoteKeyWaiting() = 0;
  // Only asked in a private chat.
  virtual bool PartnerStreamHasData() = 0;
  virtual bool MessageWaiting() = 0;
  // Only asked in split screen: whether window 1..6's node has bytes.
  virtual bool WindowStreamHasData(int window) = 0;
  virtual bool InPrivateChat() = 0;
  virtual bool InSplitScreen() = 0;
};

class EventPoll {
 public:
  static constexpr std::uint32_t kTickInterval = 45;  // about 2.5 seconds
  static constexpr int kMessagePauseMs = 50;
  static constexpr int kWindows = 6;

  EventPoll(Clock& clock, EventSources& sources);

  // Starts the 45-tick timer now.
  void Restart();
  // One poll. For kWindowStream, window() tells which window (the highest
  // with data).
  Event Poll();
  int window() const { return window_; }
  std::uint32_t last_tick() const { return last_tick_; }

  // How long an idle node may sleep before the periodic tick is due.
  int MillisecondsUntilTick();

 private:
  Event Check(std::uint32_t now);
  std::uint32_t NowTicks();

  Clock& clock_;
  EventSources& sources_;
  std::uint32_t last_tick_ = 0;
  int window_ = 0;
};

}  // namespace nb

#include "session/event_poll.h"

#include <algorithm>

#include "platform/platform.h"
#include "util/calendar.h"

namespace nb {

EventPoll::EventPoll(Clock& clock, EventSources& sources) : clock_(clock), sources_(sources) {
  Restart();
}

void EventPoll::Restart() {
  last_tick_ = NowTicks();
}

std::uint32_t EventPoll::NowTicks() {
  return clock_.Ticks();
}

Event EventPoll::Poll() {
  const Event event = Check(NowTicks());
  const std::uint32_t now = NowTicks();
  // Only the tick itself starts the next interval: a caller's limits are
  // checked every 45 ticks whatever arrives meanwhile, so that neither the
  // other nodes' chat nor the caller's own typing puts the check off.
  if (event == Event::kTick) {
    last_tick_ = now;
  }
  // The tick count falls back to near 0 at midnight; the timer follows it.
  if (now < last_tick_) {
    last_tick_ = now;
  }
  return event;
}

Event EventPoll::Check(std::uint32_t now) {
  if (now >= last_tick_ + kTickInterval) {
    return Event::kTick;
  }
  // Keys come before any file is read, so both keyboards stay responsive.
  if (sources_.LocalKeyWaiting()) {
    return Event::kLocalKey;
  }
  if (sources_.RemoteKeyWaiting()) {
    return Event::kRemoteKey;
  }
  if (sources_.InPrivateChat() && sources_.PartnerStreamHasData()) {
    return Event::kPartnerStream;
  }
  if (sources_.MessageWaiting()) {
    clock_.PauseMs(kMessagePauseMs);
    return Event::kMessage;
  }
  if (sources_.InSplitScreen()) {
    Event event = Event::kNothing;
    // Every window is asked, so the highest index with data wins.
    for (int i = 1; i <= kWindows; ++i) {
      if (sources_.WindowStreamHasData(i)) {
        window_ = i;
        event = Event::kWindowStream;
      }
    }
    return event;
  }
  return Event::kNothing;
}

int EventPoll::MillisecondsUntilTick() {
  const std::uint32_t ticks = clock_.Ticks();
  if (ticks < last_tick_) {
    return 1;
  }
  const std::uint32_t due = last_tick_ + kTickInterval;
  if (ticks >= due) {
    return 0;
  }
  // To the hundredth at which the count reads `due`, so that an idle node
  // wakes once a tick interval and not again for the last tick.
  return std::max(clock_.MillisecondsUntilTicks(due, 3000), 1);
}

}  // namespace nb

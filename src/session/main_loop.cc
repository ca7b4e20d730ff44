#include "session/main_loop.h"

#include <algorithm>

#include "chat/chat_units.h"
#include "log/logs.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "session/line_input.h"
#include "session/periodic_check.h"
#include "session/status_lines.h"
#include "session/sysop_keys.h"
#include "shared/shared_files.h"

namespace nb {
namespace {

constexpr std::uint16_t kGoodbyePrompt = 127;
constexpr std::uint16_t kCarrierLostPrompt = 129;

// A message that another node's lock holds back is tried again this often,
// and after about three seconds the caller hears why nothing arrives.
constexpr int kHeldRetryMs = 50;
constexpr std::uint32_t kHeldUpTicks = 55;

// After this many split-screen events the periodic check runs anyway: while
// the members type without pause the 45-tick timer never comes round.
constexpr int kSplitEventsPerCheck = 3750;

}  // namespace

MainLoop::MainLoop(ChatContext& context, MainLoopUnits units)
    : context_(context), units_(units), events_(context.platform.clock(), *this) {}

void MainLoop::Run(Until until) {
  for (;;) {
    // The questions may have been answered (or the caller kicked) before
    // the run began.
    if (until == Until::kQuestionsAnswered && LeaveAsked()) {
      return;
    }
    if (!context_.terminal.CarrierPresent()) {
      EndWithoutCarrier(until);
    }
    const Event event = events_.Poll();
    HandleEvent(event);
    if (event == Event::kWindowStream && ++split_events_ >= kSplitEventsPerCheck) {
      units_.check.Run();
      split_events_ = 0;
    }
    if (until == Until::kSessionEnds && LeaveAsked()) {
      EndNormally();
    }
    if (event == Event::kNothing) {
      // Nothing to do: sleep until input, a shared-file change or the
      // periodic tick instead of polling at full speed.
      WatchStreamsWhenRead();
      WaitIdle();
    }
    ServeHeldMessages();
  }
}

bool MainLoop::LeaveAsked() {
  return context_.leave_requested || context_.kick_requested;
}

void MainLoop::WaitIdle() {
  LineInput& input = units_.input;
  const bool held = input.KeysHeld();
  if (!held) {
    // Nothing of the caller's was waiting, or it would have been taken.
    input.KeysCaughtUp();
  }
  context_.platform.HoldCallerInput(held);
  int wait_ms = IdleWaitMs();
  if (held) {
    wait_ms = std::min(wait_ms, input.MillisecondsUntilKeysTaken());
  }
  context_.platform.WaitForEvent(wait_ms);
}

int MainLoop::IdleWaitMs() {
  // An Escape the caller pressed is told from a key's sequence by a short
  // wait, which ends the sleep.
  const int until_tick = context_.terminal.MillisecondsUntilKeyDue(events_.MillisecondsUntilTick());
  return context_.shared.messages().holds_messages() ? std::min(until_tick, kHeldRetryMs)
                                                     : until_tick;
}

// The node goes on serving its caller while another node holds the message
// file's lock; what this one said goes out once the lock is free.
void MainLoop::ServeHeldMessages() {
  MessageFile& ring = context_.shared.messages();
  if (ring.PostHeld()) {
    held_up_told_ = false;
    return;
  }
  if (held_up_told_ || ring.HeldTicks() < kHeldUpTicks) {
    return;
  }
  held_up_told_ = true;
  context_.logs.LogActivity("Messages held: another node keeps the message file locked.");
  // Elsewhere (a menu, the profile screen) a line would break the layout.
  if (context_.state() == SessionState::InChannel) {
    context_.input->InterruptInput();
    context_.terminal.SendLine(kHeldUpText);
    context_.input->RestoreInput();
  }
}

// Keystrokes in the stream file wake only the nodes that show them.
void MainLoop::WatchStreamsWhenRead() {
  const bool reads = InPrivateChat() || InSplitScreen();
  if (reads != streams_watched_) {
    context_.platform.WatchFile(context_.shared.streams().path(), reads);
    streams_watched_ = reads;
  }
}

// The messages that concern this node ring the bells it listens to; the
// channel and the name may have changed since the wait last looked. A
// wait that finds nothing has looked at the ring, so the bells are right
// before every sleep too.
void MainLoop::ListenForBells() {
  const NodeRecord& own = context_.own();
  context_.shared.messages().ListenFor(own.channel, context_.own_node(), own.userName);
}

void MainLoop::LogConsoleNotes() {
  for (const std::string& note : context_.platform.TakeConsoleNotes()) {
    context_.logs.LogActivity(note);
  }
}

// The message file's start logged how the waits see changes; a bell
// that cannot be made later (a read-only bell directory) turns them to
// polling, which the next tick logs.
void MainLoop::LogWaitNote() {
  if (const std::string note = context_.platform.WaitNote(); !note.empty()) {
    context_.logs.LogActivity(note);
  }
}

void MainLoop::HandleEvent(Event event) {
  switch (event) {
    case Event::kLocalKey:
      units_.keys.HandleLocalKey();
      break;
    case Event::kTick:
      units_.check.Run();
      LogConsoleNotes();
      LogWaitNote();
      break;
    case Event::kMessage:
      units_.chat.incoming.HandleMessage();
      break;
    case Event::kRemoteKey:
      units_.input.HandleInputKey();
      break;
    case Event::kPartnerStream:
      units_.chat.private_chat.ShowPartnerKey();
      break;
    case Event::kWindowStream:
      units_.chat.split.ShowMemberKey(events_.window());
      break;
    case Event::kNothing:
      break;
  }
}

void MainLoop::EndNormally() {
  context_.logs.LogActivity("Exiting Main Program Loop.");
  context_.Post(MsgDepart);
  context_.SendPrompt(kGoodbyePrompt);
  context_.terminal.SendLine("");
  // The port stays open until the chain has saved the profile, so that a
  // failure there reaches the caller; the chain's terminal handler closes
  // it last.
  context_.status.Clear();
  context_.platform.console().Refresh();
  StopNormally();
}

void MainLoop::EndWithoutCarrier(Until until) {
  if (until == Until::kSessionEnds) {
    context_.Post(MsgDropped);
  }
  context_.SendPrompt(kCarrierLostPrompt);
  StopWithError(kNoCarrierCode);
}

bool MainLoop::LocalKeyWaiting() {
  Console& console = context_.platform.console();
  if (!console.KeyWaiting()) {
    return false;
  }
  // The sysop's own keys (F2, F10) are served while the caller's wait;
  // plain keys are typed as the caller's, and wait with them.
  return console.PeekKey() == 0 || !CallerKeyHeld();
}
bool MainLoop::RemoteKeyWaiting() {
  return context_.terminal.RemoteKeyWaiting() && !CallerKeyHeld();
}
bool MainLoop::CallerKeyHeld() {
  if (!units_.input.KeysHeld()) {
    return false;
  }
  units_.input.NoteKeyHeld();
  return true;
}
bool MainLoop::PartnerStreamHasData() {
  return units_.chat.private_chat.PartnerTyped();
}
bool MainLoop::MessageWaiting() {
  // What concerns the node follows its channel and name at once: a JOIN
  // handled just now must not have the new channel's lines passed over.
  ListenForBells();
  return context_.shared.messages().MessageWaiting();
}
bool MainLoop::WindowStreamHasData(int window) {
  return units_.chat.split.WindowHasData(window);
}
bool MainLoop::InPrivateChat() {
  return context_.state() == SessionState::PrivateChat;
}
bool MainLoop::InSplitScreen() {
  return context_.state() == SessionState::SplitScreen;
}

}  // namespace nb

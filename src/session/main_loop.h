// The session's one loop: it asks what happened (event_poll.h), hands the
// event to the unit it is for, sleeps when nothing did, and serves the
// messages another node's lock holds back. The first visit's questions run
// in it as the chat does; what ends a run is its parameter, and a lost
// carrier ends the session from either.
#pragma once

#include <cstdint>

#include "session/event_poll.h"

namespace nb {

class ChatContext;
class LineInput;
class PeriodicCheck;
class SysopKeys;
struct ChatUnits;

// The stop code of a lost carrier (a hang-up signal is one too).
inline constexpr int kNoCarrierCode = 254;

// What the loop hands its events to.
struct MainLoopUnits {
  ChatUnits& chat;
  PeriodicCheck& check;
  LineInput& input;
  SysopKeys& keys;
};

class MainLoop : private EventSources {
 public:
  // Told when messages have waited behind another node's lock for long.
  static constexpr const char* kHeldUpText =
      "The chat is held up: another node does not answer. What you say goes out when it does.";

  // What ends a run: the caller asks to leave, or is sent away.
  enum class Until {
    // The first visit's questions: the run returns at the end of the turn
    // that answered the last one (or took the kick). The other nodes were
    // not told of the caller yet, so a lost carrier is not told them.
    kQuestionsAnswered,
    // The chat: the session ends at once, the other nodes told, as they
    // are of a lost carrier.
    kSessionEnds,
  };

  // The 45-tick timer starts now.
  MainLoop(ChatContext& context, MainLoopUnits units);

  // Serves the session until `until`; returns only for the questions.
  void Run(Until until);

 private:
  bool LeaveAsked();
  void HandleEvent(Event event);
  void WatchStreamsWhenRead();
  void ListenForBells();
  void LogConsoleNotes();
  void LogWaitNote();
  // Sleeps until something is to be done: input, a shared-file change,
  // the periodic tick, or the moment the caller's held keys are taken.
  void WaitIdle();
  int IdleWaitMs();
  // A caller's key is waiting: true when it is held back.
  bool CallerKeyHeld();
  void ServeHeldMessages();
  [[noreturn]] void EndNormally();
  [[noreturn]] void EndWithoutCarrier(Until until);

  // EventSources.
  bool LocalKeyWaiting() override;
  bool RemoteKeyWaiting() override;
  bool PartnerStreamHasData() override;
  bool MessageWaiting() override;
  bool WindowStreamHasData(int window) override;
  bool InPrivateChat() override;
  bool InSplitScreen() override;

  ChatContext& context_;
  MainLoopUnits units_;
  EventPoll events_;
  int split_events_ = 0;  // code-6 events since the last periodic check
  bool held_up_told_ = false;
  bool streams_watched_ = false;
};

}  // namespace nb

// One caller's session on one node: the start-up order, the welcome, the
// main loop and every way the session ends.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/drop_file.h"
#include "config/profanity.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "present/display_file.h"
#include "present/prompt_file.h"
#include "session/event_wait.h"
#include "session/status_lines.h"
#include "shared/session_state.h"
#include "shared/shared_files.h"
#include "term/terminal.h"
#include "util/calendar.h"

namespace nb {

class Platform;

// The session values that every part of the program finds set before the
// caller sees anything.
struct SessionValues {
  bool leaveRequested = false;
  bool kickRequested = false;
  bool timeWarned = false;
  bool inactivityWarned = false;
  std::string inputLine;
  bool promptPending = true;
  std::string partnerName;
  std::bitset<251> chatRequests;  // one flag per node 1..250
  std::vector<std::string> ignoreList;
  std::uint32_t lastKeyTick = 0;
  TimeStamp pageResetStamp;
  int splitEvents = 0;
};

class Door : private EventSources {
 public:
  explicit Door(Platform& platform);
  ~Door() override;

  // Runs the whole session and the shutdown chain. Whatever happens the
  // program's exit status is 0, so this returns nothing.
  void Run();

  // For tests: what the session holds.
  const SessionValues& values() const { return values_; }
  const DropFile& drop() const { return drop_; }
  const Settings& settings() const { return settings_; }
  SharedFiles& shared() { return *shared_; }

 private:
  void StartUnits();
  void MainProgram();
  void Welcome();
  void MainLoop();
  void HandleEvent(Event event);
  void HandleLocalKey();
  void PeriodicCheck();
  void EndNormally();
  void EndWithoutCarrier();
  StatusFacts CurrentStatusFacts();
  void RefreshStatusLines();
  void SendPrompt(std::uint16_t n, std::string_view substitution = {});
  void EnterMainChannel();
  int ForcedRoom();
  void EnterRoom(int channel);
  bool AllAlone();
  void RestoreInput();
  void Post(std::uint16_t type);
  void SetState(SessionState state);
  void ToggleSysopChat();
  void MoveEndOfSession(std::int32_t seconds);
  NodeRecord& own() { return shared_->nodes().own(); }
  SessionState state() { return own().session_state(); }
  TimeStamp Now();

  // EventSources.
  bool LocalKeyWaiting() override;
  bool RemoteKeyWaiting() override;
  bool PartnerStreamHasData() override;
  bool MessageWaiting() override;
  bool WindowStreamHasData(int window) override;
  bool InPrivateChat() override;
  bool InSplitScreen() override;

  Platform& platform_;
  LocalWriter local_;
  ShutdownChain chain_;
  DropFile drop_;
  Settings settings_;
  Logs logs_;
  Terminal terminal_;
  ProfanityList profanity_;
  std::unique_ptr<SharedFiles> shared_;
  PromptFile prompts_;
  std::unique_ptr<DisplayFiles> display_;
  StatusLines status_;
  EventWait events_;
  SessionValues values_;
};

}  // namespace nb

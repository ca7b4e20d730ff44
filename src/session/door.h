// One caller's session on one node: the units built in their start-up
// order, and the session's parts in theirs: the welcome, the first visit's
// questions, the entry into the chat, the main loop (main_loop.h), and the
// report of how the session ended. What happens inside the chat lives in
// the units the loop hands its events to.
#pragma once

#include <memory>

#include "chat/chat_context.h"
#include "chat/chat_units.h"
#include "config/drop_file.h"
#include "config/profanity.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "present/action_list.h"
#include "present/display_file.h"
#include "present/prompt_file.h"
#include "serial/port_layer.h"
#include "serial/port_session.h"
#include "serial/serial_driver.h"
#include "session/line_input.h"
#include "session/main_loop.h"
#include "session/periodic_check.h"
#include "session/profile_input.h"
#include "session/status_lines.h"
#include "session/sysop_keys.h"
#include "shared/shared_files.h"
#include "term/terminal.h"

namespace nb {

class Platform;

class Door {
 public:
  // The driver (the UART's or the FOSSIL's) serves a caller on COM1 to
  // COM8; without one only local sessions can run.
  explicit Door(Platform& platform, SerialDriver* driver = nullptr);
  ~Door();

  // Runs the whole session and the shutdown chain. Whatever happens the
  // program's exit status is 0, so this returns nothing.
  void Run();

  // For tests: what the session holds. context() exists once the units
  // have started.
  ChatContext& context() { return *context_; }
  const DropFile& drop() const { return drop_; }
  const Settings& settings() const { return settings_; }
  SharedFiles& shared() { return *shared_; }
  ChatUnits& chat() { return *chat_; }
  LineInput& input() { return *input_; }
  ProfileInput& profile() { return *profile_; }

 private:
  void StartUnits();
  void MainProgram();
  void Welcome();
  void FirstVisit();
  void OfferConsole();
  void LogTheEnd(const PendingError& error);

  Platform& platform_;
  SerialDriver* driver_;
  LocalWriter local_;
  ShutdownChain chain_;
  PortLayer port_layer_;
  std::unique_ptr<PortSession> port_session_;
  DropFile drop_;
  Settings settings_;
  Logs logs_;
  Terminal terminal_;
  ProfanityList profanity_;
  std::unique_ptr<SharedFiles> shared_;
  PromptFile prompts_;
  ActionSets actions_;
  std::unique_ptr<DisplayFiles> display_;
  StatusLines status_;
  // The units of the running session, made once the files are open.
  std::unique_ptr<ChatContext> context_;
  std::unique_ptr<PeriodicCheck> check_;
  std::unique_ptr<ChatUnits> chat_;
  std::unique_ptr<ProfileInput> profile_;
  std::unique_ptr<LineInput> input_;
  std::unique_ptr<SysopKeys> keys_;
  std::unique_ptr<MainLoop> loop_;
};

}  // namespace nb

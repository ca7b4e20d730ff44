/*
 * Gives the units of a session one context: references to the shared services, and short helpers
 * that combine them for node state, notices, prompts and time.
 */
#include "session/session.h"

#include "platform/platform.h"
#include "present/prompt_file.h"
#include "shared/shared_files.h"
#include "term/terminal.h"

namespace nb {

// Only binds references, so everything passed in has to outlive the session.
Session::Session(Platform& platform, LocalWriter& local, Logs& logs, const DropFile& drop,
                 Settings& settings, Terminal& terminal, PromptFile& prompts, DisplayFiles& display,
                 SharedFiles& shared, StatusLines& status)
    : platform(platform),
      local(local),
      logs(logs),
      drop(drop),
      settings(settings),
      terminal(terminal),
      prompts(prompts),
      display(display),
      shared(shared),
      status(status) {}

NodeRecord& Session::own() {
  return shared.nodes().own();
}

SessionState Session::state() {
  return own().session_state();
}

// Writes the whole own record, including fields changed through own() and not yet written.
void Session::SetState(SessionState state) {
  own().set_session_state(state);
  shared.nodes().WriteOwn();
}

void Session::Post(std::uint16_t type) {
  // Name, channel and gender are read at this moment, so changes to them belong before the call.
  shared.messages().PostMessage(type, own().userName, "", own().channel, own().gender, "");
}

void Session::SendPrompt(std::uint16_t n, std::string_view substitution) {
  terminal.SendLine(prompts.GetPrompt(n), substitution);
}

TimeStamp Session::Now() {
  return StampNow(platform.clock().Now());
}

std::uint32_t Session::Ticks() {
  return ClockTicks(platform.clock().Now());
}

}  // namespace nb

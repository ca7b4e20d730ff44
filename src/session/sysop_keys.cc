#include "session/sysop_keys.h"

#include "chat/session.h"
#include "platform/platform.h"
#include "platform/scan_codes.h"
#include "present/prompt_numbers.h"
#include "session/line_input.h"
#include "session/periodic_check.h"
#include "session/status_facts.h"
#include "shared/shared_files.h"
#include "term/terminal.h"

namespace nb {
namespace {

// The prompts these keys send.
constexpr std::uint16_t kSysopHerePrompt = 118;
constexpr std::uint16_t kSysopGonePrompt = 119;

constexpr std::int32_t kMinute = 60;

}  // namespace

void SysopKeys::HandleLocalKey() {
  Console& console = session_.platform.console();
  const std::uint8_t key = console.ReadKey();
  check_.NoteKey();
  if (key != 0) {
    input_.HandleInputKey(key);  // as if the caller had typed it
    return;
  }
  switch (console.ReadKey()) {
    case scan::kF2:
      ToggleSysopChat();
      break;
    case scan::kF5:
      // Never down to the last minute.
      if (const std::int32_t left = SecondsApart(session_.own().endsAt, session_.Now());
          left == -1 || left > kMinute) {
        MoveEndOfSession(-kMinute);
      }
      UpdateStatusLines(session_);
      break;
    case scan::kF6:
      MoveEndOfSession(kMinute);
      UpdateStatusLines(session_);
      break;
    case scan::kF10:
      session_.terminal.SendLine("");
      session_.SendPrompt(prompt::kEndedBySysop);
      session_.kickRequested = true;
      break;
    default:
      break;
  }
}

void SysopKeys::ToggleSysopChat() {
  if (session_.state() == SessionState::InChannel) {
    input_.InterruptInput();
    session_.Post(MsgAway);
    session_.SendPrompt(prompt::kSteppedAway);
    session_.SendPrompt(kSysopHerePrompt);
    session_.SetState(SessionState::SysopChat);
  } else if (session_.state() == SessionState::SysopChat) {
    session_.terminal.SendLine("");
    session_.Post(MsgBack);
    session_.SendPrompt(prompt::kBackInChat);
    session_.SendPrompt(kSysopGonePrompt);
    session_.SetState(SessionState::InChannel);
    // What was said during the break-in is skipped.
    session_.shared.messages().ResetMessagePointer();
    input_.RestoreInput();
  }
}

void SysopKeys::MoveEndOfSession(std::int32_t seconds) {
  NodeRecord& own = session_.own();
  own.warnAt = AddToStamp(own.warnAt, 0, seconds);
  own.endsAt = AddToStamp(own.endsAt, 0, seconds);
  // Written at once: the periodic check reads the own record back.
  session_.shared.nodes().WriteOwn();
  check_.EndOfSessionMoved();
}

}  // namespace nb

#include "session/sysop_keys.h"

#include "chat/chat_context.h"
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
  Console& console = context_.platform.console();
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
      if (const std::int32_t left = SecondsApart(context_.own().endsAt, context_.Now());
          left == -1 || left > kMinute) {
        MoveEndOfSession(-kMinute);
      }
      UpdateStatusLines(context_);
      break;
    case scan::kF6:
      MoveEndOfSession(kMinute);
      UpdateStatusLines(context_);
      break;
    case scan::kF10:
      context_.terminal.SendLine("");
      context_.SendPrompt(prompt::kEndedBySysop);
      context_.kick_requested = true;
      context_.end_reason = "the sysop pressed F10";
      break;
    default:
      break;
  }
}

// In any state but these two the key does nothing.
void SysopKeys::ToggleSysopChat() {
  if (context_.state() == SessionState::InChannel) {
    input_.InterruptInput();
    context_.Post(MsgAway);
    context_.SendPrompt(prompt::kSteppedAway);
    context_.SendPrompt(kSysopHerePrompt);
    context_.SetState(SessionState::SysopChat);
  } else if (context_.state() == SessionState::SysopChat) {
    context_.terminal.SendLine("");
    context_.Post(MsgBack);
    context_.SendPrompt(prompt::kBackInChat);
    context_.SendPrompt(kSysopGonePrompt);
    context_.SetState(SessionState::InChannel);
    // What was said during the break-in is skipped.
    context_.shared.messages().ResetMessagePointer();
    input_.RestoreInput();
  }
}

void SysopKeys::MoveEndOfSession(std::int32_t seconds) {
  NodeRecord& own = context_.own();
  // Both stamps move by the same amount, so the time between warning and end stays the same.
  own.warnAt = AddToStamp(own.warnAt, 0, seconds);
  own.endsAt = AddToStamp(own.endsAt, 0, seconds);
  // Written at once: the periodic check reads the own record back.
  context_.shared.nodes().WriteOwn();
  check_.EndOfSessionMoved();
}

}  // namespace nb

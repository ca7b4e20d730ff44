#include "session/line_input.h"

#include "present/prompt_file.h"
#include "session/session.h"
#include "term/terminal.h"

namespace nb {
namespace {

constexpr std::uint16_t kInputPrompt = 104;

}  // namespace

void LineInput::RestoreInput() {
  session_.terminal.SendText(session_.prompts.GetPrompt(kInputPrompt));
  session_.terminal.SendText(input_line_);
  prompt_pending_ = false;
}

}  // namespace nb

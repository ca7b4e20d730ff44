#include "chat/said_lines.h"

#include <cstdint>

#include "chat/chat_context.h"
#include "present/prompt_numbers.h"
#include "shared/message_format.h"
#include "shared/message_types.h"

namespace nb {
namespace {

constexpr std::uint16_t kSaid = 105, kWhispered = 106;

std::string SpeakerTag(ChatContext& context, const MessageRecord& message) {
  return context.NameColour(message.gender) + message.fromName;
}

}  // namespace

bool IsSaidLine(const MessageRecord& message) {
  return IsSaidType(message.type);
}

void ShowSaid(ChatContext& context, const MessageRecord& message) {
  switch (message.type) {
    case MsgSay:
      // The prompt ends without a line break so that the text follows on the same line: "hi" from
      // Ann gives <105:Ann>hi.
      context.SendPrompt(kSaid, SpeakerTag(context, message), LineEnd::kNone);
      context.terminal.SendLine(message.text);
      break;
    case MsgSayWrapped:
      context.SendPrompt(kSaid, SpeakerTag(context, message), LineEnd::kNone);
      context.terminal.SendText(message.text);
      context.SendPrompt(prompt::kWrapMark);
      break;
    case MsgWhisper:
      context.SendPrompt(kWhispered, SpeakerTag(context, message), LineEnd::kNone);
      context.terminal.SendLine(message.text);
      break;
    case MsgActAll:
    case MsgActTarget:
    case MsgActOthers:
      // An action sentence names its actor itself, so the colour goes first in place of a speaker
      // tag.
      context.SendPrompt(prompt::kActionColour, {}, LineEnd::kNone);
      context.terminal.SendLine(message.text);
      break;
    case MsgActSecret:
      context.SendPrompt(prompt::kActionColour, {}, LineEnd::kNone);
      context.terminal.SendText(message.text);
      context.SendPrompt(prompt::kSecretMark);
      break;
    default:
      break;
  }
}

}  // namespace nb

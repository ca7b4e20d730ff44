#include "chat/incoming.h"

#include "chat/channels.h"
#include "chat/chat_context.h"
#include "chat/reception.h"
#include "shared/message_format.h"
#include "shared/message_types.h"
#include "shared/shared_files.h"

namespace nb {

void Incoming::HandleMessage() {
  MessageFile& messages = context_.shared.messages();
  messages.ReadNextMessage();
  if (messages.TakeShownAhead()) {
    return;  // among the last lines shown on entering the place
  }
  const MessageRecord& message = messages.buffer();
  if ((message.type == MsgJoin || message.type == MsgLeave) &&
      message.channel == context_.own_node()) {
    channels_.MembersMayHaveChanged();
  }
  const SessionState state = context_.state();
  if (const Reception* row = ReceptionFor(state, message.type);
      row != nullptr && Holds(row->when, message, context_.own(), ignores_)) {
    (reactions_.*row->act)(message);
  }
  if (state == SessionState::InChannel && context_.state() == SessionState::InChannel) {
    context_.input->RestoreInput();
  }
}

}  // namespace nb

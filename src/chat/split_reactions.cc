// The split screen's reactions: notices go to the message line under the
// windows, and a change of the channel's members redraws them.
#include "chat/channels.h"
#include "chat/chat_context.h"
#include "chat/ignore_list.h"
#include "chat/reactions.h"
#include "present/split_screen.h"
#include "shared/message_format.h"
#include "shared/message_types.h"
#include "shared/node_format.h"

namespace nb {
namespace {

// The split screen's message line.
constexpr int kMessageRow = 24;

}  // namespace

void Reactions::ToMessageLine() {
  context_.terminal.MoveCursor(1, kMessageRow);
}

void Reactions::SplitPage(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(kPaged, message.fromName, LineEnd::kNone);
  context_.terminal.SendText(message.text);
}

void Reactions::SplitMembersChanged(const MessageRecord&) {
  split_.SplitScreenReset();
}

void Reactions::SplitDepart(const MessageRecord& message) {
  split_.SplitScreenReset();
  ignores_.RemoveIgnore(message.fromName);
}

void Reactions::SplitDropped(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgDropped ? kDropped : kTimeUp, SenderTag(message),
                      LineEnd::kNone);
  ignores_.RemoveIgnore(message.fromName);
}

void Reactions::SplitIgnore(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgIgnoreOn ? kIgnoresYou : kStopsIgnoring,
                      SenderTag(message), LineEnd::kNone);
}

void Reactions::SplitLock(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgLock ? kLocked : kUnlocked);
}

void Reactions::SplitKill(const MessageRecord& message) {
  ToMessageLine();
  Kill(message);
}

void Reactions::SplitInvite(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgInvite ? kInvited : kUninvited, SenderTag(message),
                      LineEnd::kNone);
}

void Reactions::SplitEject(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(kEjected, SenderTag(message), LineEnd::kNone);
  // The one ejected stays: JOIN is not taken in split screen, so neither
  // is the move to the main channel that an ejection makes in a channel.
}

void Reactions::SplitOff(const MessageRecord&) {
  context_.SetState(SessionState::InChannel);
  context_.Post(MsgJoin);
  context_.terminal.SendText("\f");
  context_.input->ClearInput(true);
  channels_.ShowPlaceEntered();
  context_.input->RestoreInput();
}

void Reactions::SplitBroadcast(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(kBroadcast, {}, LineEnd::kNone);
  context_.terminal.SendText(message.text);
}

}  // namespace nb

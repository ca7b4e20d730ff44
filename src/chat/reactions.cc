#include "chat/reactions.h"

#include "chat/channels.h"
#include "chat/chat_context.h"
#include "chat/chat_requests.h"
#include "chat/ignore_list.h"
#include "chat/private_chat.h"
#include "chat/said_lines.h"
#include "log/logs.h"
#include "log/stop.h"
#include "present/prompt_numbers.h"
#include "present/split_screen.h"
#include "shared/message_format.h"
#include "shared/message_types.h"
#include "shared/node_format.h"

namespace nb {
namespace {

constexpr std::uint16_t kEvacuated = 121;
constexpr std::uint16_t kArrived = 150, kBack = 151, kDeparted = 152, kAway = 153;
constexpr std::uint16_t kJoined = 158, kLeft = 159;
constexpr std::uint16_t kChatAsked = 162, kConfigStarted = 164, kConfigEnded = 165;
constexpr std::uint16_t kRetitled = 166, kInvitedHowTo = 173, kChatHowTo = 177;

}  // namespace

void Reactions::Interrupt() {
  context_.input->InterruptInput();
}

std::string Reactions::SenderTag(const MessageRecord& message) {
  return context_.NameColour(message.gender) + message.fromName;
}

// Most notices: the caller's typing steps aside for one prompt with the
// sender's name.
void Reactions::Notice(std::uint16_t prompt, const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(prompt, SenderTag(message));
}

void Reactions::Said(const MessageRecord& message) {
  Interrupt();
  ShowSaid(context_, message);
}

void Reactions::Page(const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(kPaged, SenderTag(message), LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

void Reactions::Arrive(const MessageRecord& message) {
  Notice(kArrived, message);
}
void Reactions::Back(const MessageRecord& message) {
  Notice(kBack, message);
}
void Reactions::Depart(const MessageRecord& message) {
  Notice(kDeparted, message);
  ignores_.RemoveIgnore(message.fromName);
}
void Reactions::Away(const MessageRecord& message) {
  Notice(kAway, message);
}
void Reactions::Join(const MessageRecord& message) {
  Notice(kJoined, message);
}
void Reactions::Leave(const MessageRecord& message) {
  Notice(kLeft, message);
}
void Reactions::Dropped(const MessageRecord& message) {
  Notice(kDropped, message);
  ignores_.RemoveIgnore(message.fromName);
}
void Reactions::TimeUp(const MessageRecord& message) {
  Notice(kTimeUp, message);
  ignores_.RemoveIgnore(message.fromName);
}
void Reactions::IgnoreOn(const MessageRecord& message) {
  Notice(kIgnoresYou, message);
}
void Reactions::IgnoreOff(const MessageRecord& message) {
  Notice(kStopsIgnoring, message);
}

void Reactions::Lock(const MessageRecord&) {
  Interrupt();
  context_.SendPrompt(kLocked);
}
void Reactions::Unlock(const MessageRecord&) {
  Interrupt();
  context_.SendPrompt(kUnlocked);
}

void Reactions::ChatRequest(const MessageRecord& message) {
  // The message's channel field carries the asking node's number.
  requests_.Received(message.channel, context_.Now());
  Notice(kChatAsked, message);
  context_.SendPrompt(kChatHowTo, message.fromName);
}

void Reactions::ChatAccept(const MessageRecord& message) {
  Interrupt();
  const MessageRecord accepted = message;
  private_chat_.StartPrivateChat(accepted.channel, accepted.fromName);
}

void Reactions::ConfigStart(const MessageRecord& message) {
  Notice(kConfigStarted, message);
}
void Reactions::ConfigEnd(const MessageRecord& message) {
  Notice(kConfigEnded, message);
}

void Reactions::Kill(const MessageRecord&) {
  context_.terminal.SendLine("");
  context_.SendPrompt(prompt::kEndedBySysop);
  context_.kick_requested = true;
  context_.end_reason = "a sysop's /KILL";
}

void Reactions::Title(const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(kRetitled, message.text);
}

void Reactions::Invite(const MessageRecord& message) {
  Notice(kInvited, message);
  context_.SendPrompt(kInvitedHowTo, SenderTag(message));
}

void Reactions::Uninvite(const MessageRecord& message) {
  Notice(kUninvited, message);
}

void Reactions::Eject(const MessageRecord& message) {
  Notice(kEjected, message);
  if (message.toName == context_.own().userName) {
    channels_.Join("MAIN");
  }
}

void Reactions::SplitOn(const MessageRecord&) {
  Interrupt();
  context_.SetState(SessionState::SplitScreen);
  split_.SplitScreenReset();
  context_.Post(MsgJoin);
}

void Reactions::Broadcast(const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(kBroadcast, {}, LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

void Reactions::Evacuate(const MessageRecord&) {
  Interrupt();
  context_.logs.LogActivity("Evac.");
  context_.SendPrompt(kEvacuated);
  context_.end_reason = "a sysop's /EVAC";
  StopNormally();
}

void Reactions::AsidePage(const MessageRecord& message) {
  context_.terminal.SendLine("");
  context_.SendPrompt(kPaged, message.fromName, LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

void Reactions::AsideKill(const MessageRecord& message) {
  Kill(message);
}

void Reactions::AsideBroadcast(const MessageRecord& message) {
  context_.terminal.SendLine("");
  context_.SendPrompt(kBroadcast, {}, LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

}  // namespace nb

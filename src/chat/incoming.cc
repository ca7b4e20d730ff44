#include "chat/incoming.h"

#include <array>

#include "chat/channels.h"
#include "chat/chat_context.h"
#include "chat/chat_requests.h"
#include "chat/ignore_list.h"
#include "chat/private_chat.h"
#include "chat/said_lines.h"
#include "log/logs.h"
#include "log/stop.h"
#include "present/lists.h"
#include "present/prompt_numbers.h"
#include "present/split_screen.h"
#include "shared/message_types.h"
#include "shared/node_format.h"
#include "shared/shared_files.h"

namespace nb {
namespace {

constexpr std::uint16_t kPaged = 107;
constexpr std::uint16_t kEvacuated = 121;
constexpr std::uint16_t kArrived = 150, kBack = 151, kDeparted = 152, kAway = 153;
constexpr std::uint16_t kDropped = 154, kTimeUp = 155, kIgnoresYou = 156, kStopsIgnoring = 157;
constexpr std::uint16_t kJoined = 158, kLeft = 159, kLocked = 160, kUnlocked = 161;
constexpr std::uint16_t kChatAsked = 162, kConfigStarted = 164, kConfigEnded = 165;
constexpr std::uint16_t kRetitled = 166, kInvited = 167, kUninvited = 168, kEjected = 169;
constexpr std::uint16_t kBroadcast = 171, kInvitedHowTo = 173, kChatHowTo = 177;

// The split screen's message line.
constexpr int kMessageRow = 24;

}  // namespace

std::span<const Incoming::Row> Incoming::RowsOf(SessionState state) {
  static constexpr unsigned kChannelNotice = kNotFromMe | kSameChannel;
  static constexpr unsigned kHeard = kNotFromMe | kSameChannel | kNotIgnored;
  static constexpr std::array kInChannel = {
      Row{MsgSay, kHeard, &Incoming::Said},
      Row{MsgSayWrapped, kHeard, &Incoming::Said},
      Row{MsgWhisper, kToMe | kHeard, &Incoming::Said},
      Row{MsgPage, kToMe | kNotIgnored | kUndisturbed, &Incoming::Page},
      Row{MsgArrive, kChannelNotice, &Incoming::Arrive},
      Row{MsgBack, kHeard, &Incoming::Back},
      Row{MsgDepart, kChannelNotice, &Incoming::Depart},
      Row{MsgAway, kHeard, &Incoming::Away},
      Row{MsgJoin, kHeard, &Incoming::Join},
      Row{MsgLeave, kHeard, &Incoming::Leave},
      Row{MsgDropped, kChannelNotice, &Incoming::Dropped},
      Row{MsgTimeUp, kChannelNotice, &Incoming::TimeUp},
      Row{MsgIgnoreOn, kToMe | kChannelNotice, &Incoming::IgnoreOn},
      Row{MsgIgnoreOff, kToMe | kChannelNotice, &Incoming::IgnoreOff},
      Row{MsgLock, kChannelNotice, &Incoming::Lock},
      Row{MsgUnlock, kChannelNotice, &Incoming::Unlock},
      Row{MsgChatRequest, kNotFromMe | kToMe | kNotIgnored | kUndisturbed, &Incoming::ChatRequest},
      Row{MsgChatAccept, kNotFromMe | kToMe | kNotIgnored, &Incoming::ChatAccept},
      Row{MsgActAll, kHeard, &Incoming::Said},
      Row{MsgActTarget, kToMe | kHeard, &Incoming::Said},
      Row{MsgActOthers, kNotToMe | kHeard, &Incoming::Said},
      Row{MsgActSecret, kToMe | kHeard, &Incoming::Said},
      Row{MsgConfigStart, kChannelNotice, &Incoming::ConfigStart},
      Row{MsgConfigEnd, kChannelNotice, &Incoming::ConfigEnd},
      Row{MsgKill, kToMe, &Incoming::Kill},
      Row{MsgTitle, kSameChannel, &Incoming::Title},
      Row{MsgInvite, kNotFromMe | kToMe | kNotIgnored, &Incoming::Invite},
      Row{MsgUninvite, kNotFromMe | kToMe | kNotIgnored, &Incoming::Uninvite},
      Row{MsgEject, kSameChannel, &Incoming::Eject},
      Row{MsgSplitOn, kSameChannel, &Incoming::SplitOn},
      Row{MsgBroadcast, kAlways, &Incoming::Broadcast},
      Row{MsgEvacuate, kAlways, &Incoming::Evacuate},
  };
  // Notices go to the message line under the windows.
  static constexpr std::array kSplitScreen = {
      Row{MsgPage, kToMe | kNotIgnored | kUndisturbed, &Incoming::SplitPage},
      Row{MsgArrive, kChannelNotice, &Incoming::SplitMembersChanged},
      Row{MsgJoin, kChannelNotice, &Incoming::SplitMembersChanged},
      Row{MsgLeave, kChannelNotice, &Incoming::SplitMembersChanged},
      Row{MsgDepart, kChannelNotice, &Incoming::SplitDepart},
      Row{MsgDropped, kChannelNotice, &Incoming::SplitDropped},
      Row{MsgTimeUp, kChannelNotice, &Incoming::SplitDropped},
      Row{MsgIgnoreOn, kToMe | kChannelNotice, &Incoming::SplitIgnore},
      Row{MsgIgnoreOff, kToMe | kChannelNotice, &Incoming::SplitIgnore},
      Row{MsgLock, kChannelNotice, &Incoming::SplitLock},
      Row{MsgUnlock, kChannelNotice, &Incoming::SplitLock},
      Row{MsgKill, kToMe, &Incoming::SplitKill},
      Row{MsgInvite, kNotFromMe | kToMe | kNotIgnored, &Incoming::SplitInvite},
      Row{MsgUninvite, kNotFromMe | kToMe | kNotIgnored, &Incoming::SplitInvite},
      Row{MsgEject, kSameChannel, &Incoming::SplitEject},
      Row{MsgSplitOff, kSameChannel, &Incoming::SplitOff},
      Row{MsgBroadcast, kAlways, &Incoming::SplitBroadcast},
      Row{MsgEvacuate, kAlways, &Incoming::Evacuate},
  };
  static constexpr std::array kPrivateChat = {
      Row{MsgPage, kToMe | kNotIgnored | kUndisturbed, &Incoming::AsidePage},
      Row{MsgKill, kToMe, &Incoming::AsideKill},
      Row{MsgBroadcast, kAlways, &Incoming::AsideBroadcast},
      Row{MsgEvacuate, kAlways, &Incoming::Evacuate},
  };
  // The join menu, the configuration screen, the first visit, the sysop's
  // break-in: only what concerns the whole session gets through.
  static constexpr std::array kAside = {
      Row{MsgKill, kToMe, &Incoming::AsideKill},
      Row{MsgBroadcast, kAlways, &Incoming::AsideBroadcast},
      Row{MsgEvacuate, kAlways, &Incoming::Evacuate},
  };
  switch (state) {
    case SessionState::InChannel:
      return kInChannel;
    case SessionState::SplitScreen:
      return kSplitScreen;
    case SessionState::PrivateChat:
      return kPrivateChat;
    default:
      return kAside;
  }
}

const Incoming::Row* Incoming::RowFor(SessionState state, std::uint16_t type) {
  for (const Row& row : RowsOf(state)) {
    if (row.type == type) {
      return &row;
    }
  }
  return nullptr;
}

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
  if (const Row* row = RowFor(state, message.type); row != nullptr && Holds(row->when, message)) {
    (this->*row->act)(message);
  }
  if (state == SessionState::InChannel && context_.state() == SessionState::InChannel) {
    context_.input->RestoreInput();
  }
}

bool Incoming::Holds(unsigned when, const MessageRecord& message, const NodeRecord& own,
                     const IgnoreList& ignores) {
  const std::string& me = own.userName;
  if ((when & kNotFromMe) && message.fromName == me) {
    return false;
  }
  if ((when & kToMe) && message.toName != me) {
    return false;
  }
  if ((when & kNotToMe) && message.toName == me) {
    return false;
  }
  if ((when & kSameChannel) && message.channel != own.channel) {
    return false;
  }
  if ((when & kNotIgnored) && ignores.IsIgnored(message.fromName)) {
    return false;
  }
  // A sender that knows of do-not-disturb refuses the page itself; this
  // holds against one that does not.
  if ((when & kUndisturbed) && own.doNotDisturb != 0) {
    return false;
  }
  return true;
}

bool Incoming::Holds(unsigned when, const MessageRecord& message) {
  return Holds(when, message, context_.own(), ignores_);
}

bool Incoming::ShownInChannel(const MessageRecord& message, const NodeRecord& own,
                              const IgnoreList& ignores) {
  const Row* row = RowFor(SessionState::InChannel, message.type);
  return row != nullptr && Holds(row->when, message, own, ignores);
}

void Incoming::Interrupt() {
  context_.input->InterruptInput();
}

std::string Incoming::SenderTag(const MessageRecord& message) {
  return context_.NameColour(message.gender) + message.fromName;
}

// Most notices: the caller's typing steps aside for one prompt with the
// sender's name.
void Incoming::Notice(std::uint16_t prompt, const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(prompt, SenderTag(message));
}

void Incoming::Said(const MessageRecord& message) {
  Interrupt();
  ShowSaid(context_, message);
}

void Incoming::Page(const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(kPaged, SenderTag(message), LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

void Incoming::Arrive(const MessageRecord& message) {
  Notice(kArrived, message);
}
void Incoming::Back(const MessageRecord& message) {
  Notice(kBack, message);
}
void Incoming::Depart(const MessageRecord& message) {
  Notice(kDeparted, message);
  ignores_.RemoveIgnore(message.fromName);
}
void Incoming::Away(const MessageRecord& message) {
  Notice(kAway, message);
}
void Incoming::Join(const MessageRecord& message) {
  Notice(kJoined, message);
}
void Incoming::Leave(const MessageRecord& message) {
  Notice(kLeft, message);
}
void Incoming::Dropped(const MessageRecord& message) {
  Notice(kDropped, message);
  ignores_.RemoveIgnore(message.fromName);
}
void Incoming::TimeUp(const MessageRecord& message) {
  Notice(kTimeUp, message);
  ignores_.RemoveIgnore(message.fromName);
}
void Incoming::IgnoreOn(const MessageRecord& message) {
  Notice(kIgnoresYou, message);
}
void Incoming::IgnoreOff(const MessageRecord& message) {
  Notice(kStopsIgnoring, message);
}

void Incoming::Lock(const MessageRecord&) {
  Interrupt();
  context_.SendPrompt(kLocked);
}
void Incoming::Unlock(const MessageRecord&) {
  Interrupt();
  context_.SendPrompt(kUnlocked);
}

void Incoming::ChatRequest(const MessageRecord& message) {
  // The message's channel field carries the asking node's number.
  requests_.Received(message.channel, context_.Now());
  Notice(kChatAsked, message);
  context_.SendPrompt(kChatHowTo, message.fromName);
}

void Incoming::ChatAccept(const MessageRecord& message) {
  Interrupt();
  const MessageRecord accepted = message;
  private_chat_.StartPrivateChat(accepted.channel, accepted.fromName);
}

void Incoming::ConfigStart(const MessageRecord& message) {
  Notice(kConfigStarted, message);
}
void Incoming::ConfigEnd(const MessageRecord& message) {
  Notice(kConfigEnded, message);
}

void Incoming::Kill(const MessageRecord&) {
  context_.terminal.SendLine("");
  context_.SendPrompt(prompt::kEndedBySysop);
  context_.kick_requested = true;
  context_.end_reason = "a sysop's /KILL";
}

void Incoming::Title(const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(kRetitled, message.text);
}

void Incoming::Invite(const MessageRecord& message) {
  Notice(kInvited, message);
  context_.SendPrompt(kInvitedHowTo, SenderTag(message));
}

void Incoming::Uninvite(const MessageRecord& message) {
  Notice(kUninvited, message);
}

void Incoming::Eject(const MessageRecord& message) {
  Notice(kEjected, message);
  if (message.toName == context_.own().userName) {
    channels_.Join("MAIN");
  }
}

void Incoming::SplitOn(const MessageRecord&) {
  Interrupt();
  context_.SetState(SessionState::SplitScreen);
  split_.SplitScreenReset();
  context_.Post(MsgJoin);
}

void Incoming::Broadcast(const MessageRecord& message) {
  Interrupt();
  context_.SendPrompt(kBroadcast, {}, LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

void Incoming::Evacuate(const MessageRecord&) {
  Interrupt();
  context_.logs.LogActivity("Evac.");
  context_.SendPrompt(kEvacuated);
  context_.end_reason = "a sysop's /EVAC";
  StopNormally();
}

void Incoming::ToMessageLine() {
  context_.terminal.MoveCursor(1, kMessageRow);
}

void Incoming::SplitPage(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(kPaged, message.fromName, LineEnd::kNone);
  context_.terminal.SendText(message.text);
}

void Incoming::SplitMembersChanged(const MessageRecord&) {
  split_.SplitScreenReset();
}

void Incoming::SplitDepart(const MessageRecord& message) {
  split_.SplitScreenReset();
  ignores_.RemoveIgnore(message.fromName);
}

void Incoming::SplitDropped(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgDropped ? kDropped : kTimeUp, SenderTag(message),
                      LineEnd::kNone);
  ignores_.RemoveIgnore(message.fromName);
}

void Incoming::SplitIgnore(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgIgnoreOn ? kIgnoresYou : kStopsIgnoring,
                      SenderTag(message), LineEnd::kNone);
}

void Incoming::SplitLock(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgLock ? kLocked : kUnlocked);
}

void Incoming::SplitKill(const MessageRecord& message) {
  ToMessageLine();
  Kill(message);
}

void Incoming::SplitInvite(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(message.type == MsgInvite ? kInvited : kUninvited, SenderTag(message),
                      LineEnd::kNone);
}

void Incoming::SplitEject(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(kEjected, SenderTag(message), LineEnd::kNone);
  // The one ejected stays: JOIN is not taken in split screen, so neither
  // is the move to the main channel that an ejection makes in a channel.
}

void Incoming::SplitOff(const MessageRecord&) {
  context_.SetState(SessionState::InChannel);
  context_.Post(MsgJoin);
  context_.terminal.SendText("\f");
  context_.input->ClearInput(true);
  channels_.ShowPlaceEntered();
  context_.input->RestoreInput();
}

void Incoming::SplitBroadcast(const MessageRecord& message) {
  ToMessageLine();
  context_.SendPrompt(kBroadcast, {}, LineEnd::kNone);
  context_.terminal.SendText(message.text);
}

void Incoming::AsidePage(const MessageRecord& message) {
  context_.terminal.SendLine("");
  context_.SendPrompt(kPaged, message.fromName, LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

void Incoming::AsideKill(const MessageRecord& message) {
  Kill(message);
}

void Incoming::AsideBroadcast(const MessageRecord& message) {
  context_.terminal.SendLine("");
  context_.SendPrompt(kBroadcast, {}, LineEnd::kNone);
  context_.terminal.SendLine(message.text);
}

}  // namespace nb

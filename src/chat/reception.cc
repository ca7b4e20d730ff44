#include "chat/reception.h"

#include <array>

#include "chat/ignore_list.h"
#include "chat/reactions.h"
#include "shared/message_format.h"
#include "shared/message_types.h"
#include "shared/node_format.h"

namespace nb {

std::span<const Reception> ReceptionsOf(SessionState state) {
  static constexpr unsigned kChannelNotice = kNotFromMe | kSameChannel;
  static constexpr unsigned kHeard = kNotFromMe | kSameChannel | kNotIgnored;
  static constexpr std::array kInChannel = {
      Reception{MsgSay, kHeard, &Reactions::Said},
      Reception{MsgSayWrapped, kHeard, &Reactions::Said},
      Reception{MsgWhisper, kToMe | kHeard, &Reactions::Said},
      Reception{MsgPage, kToMe | kNotIgnored | kUndisturbed, &Reactions::Page},
      Reception{MsgArrive, kChannelNotice, &Reactions::Arrive},
      Reception{MsgBack, kHeard, &Reactions::Back},
      Reception{MsgDepart, kChannelNotice, &Reactions::Depart},
      Reception{MsgAway, kHeard, &Reactions::Away},
      Reception{MsgJoin, kHeard, &Reactions::Join},
      Reception{MsgLeave, kHeard, &Reactions::Leave},
      Reception{MsgDropped, kChannelNotice, &Reactions::Dropped},
      Reception{MsgTimeUp, kChannelNotice, &Reactions::TimeUp},
      Reception{MsgIgnoreOn, kToMe | kChannelNotice, &Reactions::IgnoreOn},
      Reception{MsgIgnoreOff, kToMe | kChannelNotice, &Reactions::IgnoreOff},
      Reception{MsgLock, kChannelNotice, &Reactions::Lock},
      Reception{MsgUnlock, kChannelNotice, &Reactions::Unlock},
      Reception{MsgChatRequest, kNotFromMe | kToMe | kNotIgnored | kUndisturbed,
                &Reactions::ChatRequest},
      Reception{MsgChatAccept, kNotFromMe | kToMe | kNotIgnored, &Reactions::ChatAccept},
      Reception{MsgActAll, kHeard, &Reactions::Said},
      Reception{MsgActTarget, kToMe | kHeard, &Reactions::Said},
      Reception{MsgActOthers, kNotToMe | kHeard, &Reactions::Said},
      Reception{MsgActSecret, kToMe | kHeard, &Reactions::Said},
      Reception{MsgConfigStart, kChannelNotice, &Reactions::ConfigStart},
      Reception{MsgConfigEnd, kChannelNotice, &Reactions::ConfigEnd},
      Reception{MsgKill, kToMe, &Reactions::Kill},
      Reception{MsgTitle, kSameChannel, &Reactions::Title},
      Reception{MsgInvite, kNotFromMe | kToMe | kNotIgnored, &Reactions::Invite},
      Reception{MsgUninvite, kNotFromMe | kToMe | kNotIgnored, &Reactions::Uninvite},
      Reception{MsgEject, kSameChannel, &Reactions::Eject},
      Reception{MsgSplitOn, kSameChannel, &Reactions::SplitOn},
      Reception{MsgBroadcast, kAlways, &Reactions::Broadcast},
      Reception{MsgEvacuate, kAlways, &Reactions::Evacuate},
  };
  // Notices go to the message line under the windows.
  static constexpr std::array kSplitScreen = {
      Reception{MsgPage, kToMe | kNotIgnored | kUndisturbed, &Reactions::SplitPage},
      Reception{MsgArrive, kChannelNotice, &Reactions::SplitMembersChanged},
      Reception{MsgJoin, kChannelNotice, &Reactions::SplitMembersChanged},
      Reception{MsgLeave, kChannelNotice, &Reactions::SplitMembersChanged},
      Reception{MsgDepart, kChannelNotice, &Reactions::SplitDepart},
      Reception{MsgDropped, kChannelNotice, &Reactions::SplitDropped},
      Reception{MsgTimeUp, kChannelNotice, &Reactions::SplitDropped},
      Reception{MsgIgnoreOn, kToMe | kChannelNotice, &Reactions::SplitIgnore},
      Reception{MsgIgnoreOff, kToMe | kChannelNotice, &Reactions::SplitIgnore},
      Reception{MsgLock, kChannelNotice, &Reactions::SplitLock},
      Reception{MsgUnlock, kChannelNotice, &Reactions::SplitLock},
      Reception{MsgKill, kToMe, &Reactions::SplitKill},
      Reception{MsgInvite, kNotFromMe | kToMe | kNotIgnored, &Reactions::SplitInvite},
      Reception{MsgUninvite, kNotFromMe | kToMe | kNotIgnored, &Reactions::SplitInvite},
      Reception{MsgEject, kSameChannel, &Reactions::SplitEject},
      Reception{MsgSplitOff, kSameChannel, &Reactions::SplitOff},
      Reception{MsgBroadcast, kAlways, &Reactions::SplitBroadcast},
      Reception{MsgEvacuate, kAlways, &Reactions::Evacuate},
  };
  static constexpr std::array kPrivateChat = {
      Reception{MsgPage, kToMe | kNotIgnored | kUndisturbed, &Reactions::AsidePage},
      Reception{MsgKill, kToMe, &Reactions::AsideKill},
      Reception{MsgBroadcast, kAlways, &Reactions::AsideBroadcast},
      Reception{MsgEvacuate, kAlways, &Reactions::Evacuate},
  };
  // The join menu, the configuration screen, the first visit, the sysop's
  // break-in: only what concerns the whole session gets through.
  static constexpr std::array kAside = {
      Reception{MsgKill, kToMe, &Reactions::AsideKill},
      Reception{MsgBroadcast, kAlways, &Reactions::AsideBroadcast},
      Reception{MsgEvacuate, kAlways, &Reactions::Evacuate},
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

const Reception* ReceptionFor(SessionState state, std::uint16_t type) {
  for (const Reception& row : ReceptionsOf(state)) {
    if (row.type == type) {
      return &row;
    }
  }
  return nullptr;
}

bool Holds(unsigned when, const MessageRecord& message, const NodeRecord& own,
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

bool ShownInChannel(const MessageRecord& message, const NodeRecord& own,
                    const IgnoreList& ignores) {
  const Reception* row = ReceptionFor(SessionState::InChannel, message.type);
  return row != nullptr && Holds(row->when, message, own, ignores);
}

}  // namespace nb

#include "shared/message_types.h"

#include <array>
#include <cstddef>

namespace nb {
namespace {

constexpr bool kSaid = true;
constexpr bool kNotSaid = false;

constexpr std::array<MessageTypeRow, kLastMessageType> kRows = {{
    {MsgSay, "MsgSay", Reach::kChannel, kSaid},
    {MsgSayWrapped, "MsgSayWrapped", Reach::kChannel, kSaid},
    {MsgWhisper, "MsgWhisper", Reach::kAddressee, kSaid},
    {MsgPage, "MsgPage", Reach::kAddressee, kNotSaid},
    {MsgArrive, "MsgArrive", Reach::kChannel, kNotSaid},
    {MsgBack, "MsgBack", Reach::kChannel, kNotSaid},
    {MsgDepart, "MsgDepart", Reach::kChannel, kNotSaid},
    {MsgAway, "MsgAway", Reach::kChannel, kNotSaid},
    {MsgJoin, "MsgJoin", Reach::kChannel, kNotSaid},
    {MsgLeave, "MsgLeave", Reach::kChannel, kNotSaid},
    {MsgDropped, "MsgDropped", Reach::kChannel, kNotSaid},
    {MsgTimeUp, "MsgTimeUp", Reach::kChannel, kNotSaid},
    {MsgIgnoreOn, "MsgIgnoreOn", Reach::kAddressee, kNotSaid},
    {MsgIgnoreOff, "MsgIgnoreOff", Reach::kAddressee, kNotSaid},
    {MsgLock, "MsgLock", Reach::kChannel, kNotSaid},
    {MsgUnlock, "MsgUnlock", Reach::kChannel, kNotSaid},
    {MsgChatRequest, "MsgChatRequest", Reach::kAddressee, kNotSaid},
    {MsgChatAccept, "MsgChatAccept", Reach::kAddressee, kNotSaid},
    {MsgActAll, "MsgActAll", Reach::kChannel, kSaid},
    {MsgActTarget, "MsgActTarget", Reach::kAddressee, kSaid},
    {MsgActOthers, "MsgActOthers", Reach::kChannel, kSaid},
    {MsgActSecret, "MsgActSecret", Reach::kAddressee, kSaid},
    {MsgConfigStart, "MsgConfigStart", Reach::kChannel, kNotSaid},
    {MsgConfigEnd, "MsgConfigEnd", Reach::kChannel, kNotSaid},
    {MsgKill, "MsgKill", Reach::kAddressee, kNotSaid},
    {MsgTitle, "MsgTitle", Reach::kChannel, kNotSaid},
    {MsgInvite, "MsgInvite", Reach::kAddressee, kNotSaid},
    {MsgUninvite, "MsgUninvite", Reach::kAddressee, kNotSaid},
    // The one removed may watch from elsewhere (the split screen's
    // overflow notice names channel 0).
    {MsgEject, "MsgEject", Reach::kBoth, kNotSaid},
    {MsgSplitOn, "MsgSplitOn", Reach::kChannel, kNotSaid},
    {MsgSplitOff, "MsgSplitOff", Reach::kChannel, kNotSaid},
    {MsgBroadcast, "MsgBroadcast", Reach::kEverybody, kNotSaid},
    {MsgEvacuate, "MsgEvacuate", Reach::kEverybody, kNotSaid},
}};

constexpr bool RowsFollowTheirNumbers() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].type != i + 1) {
      return false;
    }
  }
  return true;
}
static_assert(RowsFollowTheirNumbers(), "a message type's row sits at its number");

}  // namespace

std::span<const MessageTypeRow> MessageTypes() {
  return kRows;
}

const MessageTypeRow* MessageTypeOf(std::uint16_t type) {
  if (type == 0 || type > kRows.size()) {
    return nullptr;
  }
  return &kRows[type - 1];
}

Reach ReachOf(std::uint16_t type) {
  const MessageTypeRow* row = MessageTypeOf(type);
  return row != nullptr ? row->reach : Reach::kEverybody;
}

bool IsSaidType(std::uint16_t type) {
  const MessageTypeRow* row = MessageTypeOf(type);
  return row != nullptr && row->said;
}

}  // namespace nb

// The message types of the ring, one row each: its number (the record's
// type field), its name, which nodes it concerns (the bells it rings,
// message_bells.h) and whether it is a said line (a line, whisper or
// action that the chat shows again among a place's last lines). The
// receivers' reactions to each type live with the chat (chat/reception.h).
// Adding a type is one row here and its reactions there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nb {

enum MessageType : std::uint16_t {
  MsgSay = 1,
  MsgSayWrapped = 2,
  MsgWhisper = 3,
  MsgPage = 4,
  MsgArrive = 5,
  MsgBack = 6,
  MsgDepart = 7,
  MsgAway = 8,
  MsgJoin = 9,
  MsgLeave = 10,
  MsgDropped = 11,
  MsgTimeUp = 12,
  MsgIgnoreOn = 13,
  MsgIgnoreOff = 14,
  MsgLock = 15,
  MsgUnlock = 16,
  MsgChatRequest = 17,
  MsgChatAccept = 18,
  MsgActAll = 19,
  MsgActTarget = 20,
  MsgActOthers = 21,
  MsgActSecret = 22,
  MsgConfigStart = 23,
  MsgConfigEnd = 24,
  MsgKill = 25,
  MsgTitle = 26,
  MsgInvite = 27,
  MsgUninvite = 28,
  MsgEject = 29,
  MsgSplitOn = 30,
  MsgSplitOff = 31,
  MsgBroadcast = 32,
  MsgEvacuate = 33,
};
inline constexpr std::uint16_t kLastMessageType = MsgEvacuate;

// Whom a message type concerns, after the receivers' tables.
enum class Reach {
  kChannel,    // the members of its channel
  kAddressee,  // only the user it names
  kBoth,       // the channel's members and the user it names
  kEverybody,
};

struct MessageTypeRow {
  MessageType type;
  std::string_view name;  // as the code spells it, for reports
  Reach reach;
  bool said;  // a line, wrapped line, whisper or action
};

// In number order, one row for each of 1..kLastMessageType.
std::span<const MessageTypeRow> MessageTypes();
// The row of `type`; nullptr for 0 and for a type not known here (one that
// a newer build added).
const MessageTypeRow* MessageTypeOf(std::uint16_t type);

// A type not known here concerns everybody: a newer node's message is read
// by all, and dropped by each that has no row for it.
Reach ReachOf(std::uint16_t type);
bool IsSaidType(std::uint16_t type);

}  // namespace nb

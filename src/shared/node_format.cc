#include "shared/node_format.h"

#include "shared/record_bytes.h"
#include "util/text.h"

namespace nb {

namespace f = node_field;
using namespace record;

LockJudgement JudgementOf(const NodeRecord& stored, std::uint64_t this_machine, bool locks_shared) {
  if ((stored.writerMarks & kWriterHoldsLock) == 0) {
    return LockJudgement::kOlderWriter;
  }
  if (!locks_shared && (this_machine == 0 || stored.writerMachine != this_machine)) {
    return LockJudgement::kOtherMachine;
  }
  return LockJudgement::kByLock;
}

std::string GhostDepartureText(int n, const NodeRecord& claim) {
  return "node " + std::to_string(n) + " since " + std::to_string(claim.enteredAt.day) + "/" +
         std::to_string(claim.enteredAt.seconds);
}

MessageRecord GhostDeparture(int n, const NodeRecord& claim) {
  MessageRecord message;
  message.type = MsgDropped;
  message.fromName = CutText(claim.userName, kMessageNameChars);
  message.channel = claim.channel;
  message.gender = claim.gender;
  message.text = GhostDepartureText(n, claim);
  return message;
}

NodeBytes EncodeNodeRecord(const NodeRecord& node) {
  NodeBytes bytes{};
  PutText(bytes, f::kUserName, kNodeNameChars, node.userName);
  PutText(bytes, f::kRealName, kNodeNameChars, node.realName);
  PutByte(bytes, f::kIsSysop, node.isSysop);
  PutByte(bytes, f::kGender, node.gender);
  PutByte(bytes, f::kPreference, node.preference);
  PutByte(bytes, f::kAge, node.age);
  PutWord(bytes, f::kSecurity, node.security);
  PutWord(bytes, f::kState, static_cast<std::uint16_t>(node.state));
  PutByte(bytes, f::kChatPartner, node.chatPartner);
  PutWord(bytes, f::kChannel, node.channel);
  PutStamp(bytes, f::kEnteredAt, node.enteredAt);
  PutStamp(bytes, f::kWarnAt, node.warnAt);
  PutStamp(bytes, f::kEndsAt, node.endsAt);
  PutText(bytes, f::kTitle, kNodeTitleChars, node.title);
  PutWord(bytes, f::kChannelFlags, node.channelFlags);
  std::copy(node.invited.begin(), node.invited.end(), bytes.begin() + f::kInvited);
  PutByte(bytes, f::kHidden, node.hidden);
  PutByte(bytes, f::kDoNotDisturb, node.doNotDisturb);
  PutByte(bytes, f::kWriterMarks, node.writerMarks);
  PutLong(bytes, f::kWriterMachine, static_cast<std::uint32_t>(node.writerMachine));
  PutLong(bytes, f::kWriterMachine + 4, static_cast<std::uint32_t>(node.writerMachine >> 32));
  return bytes;
}

NodeRecord DecodeNodeRecord(std::span<const std::uint8_t, kNodeRecordSize> bytes) {
  NodeRecord node;
  node.userName = GetShownText(bytes, f::kUserName, kNodeNameChars);
  node.realName = GetShownText(bytes, f::kRealName, kNodeNameChars);
  node.isSysop = GetByte(bytes, f::kIsSysop);
  node.gender = GetByte(bytes, f::kGender);
  node.preference = GetByte(bytes, f::kPreference);
  node.age = GetByte(bytes, f::kAge);
  node.security = GetWord(bytes, f::kSecurity);
  node.state = static_cast<std::int16_t>(GetWord(bytes, f::kState));
  node.chatPartner = GetByte(bytes, f::kChatPartner);
  node.channel = GetWord(bytes, f::kChannel);
  node.enteredAt = GetStamp(bytes, f::kEnteredAt);
  node.warnAt = GetStamp(bytes, f::kWarnAt);
  node.endsAt = GetStamp(bytes, f::kEndsAt);
  node.title = GetShownText(bytes, f::kTitle, kNodeTitleChars);
  node.channelFlags = GetWord(bytes, f::kChannelFlags);
  std::copy_n(bytes.begin() + f::kInvited, kInvitedBytes, node.invited.begin());
  node.hidden = GetByte(bytes, f::kHidden);
  node.doNotDisturb = GetByte(bytes, f::kDoNotDisturb);
  node.writerMarks = GetByte(bytes, f::kWriterMarks);
  node.writerMachine = GetLong(bytes, f::kWriterMachine) |
                       static_cast<std::uint64_t>(GetLong(bytes, f::kWriterMachine + 4)) << 32;
  return node;
}

namespace nf = node_info_field;

std::uint8_t NodeInfoRecord::bbs_status() const {
  return GetByte(bytes, nf::kBbsStatus);
}
std::uint8_t NodeInfoRecord::door_status() const {
  return GetByte(bytes, nf::kDoorStatus);
}
std::uint8_t NodeInfoRecord::activity() const {
  return GetByte(bytes, nf::kActivity);
}
std::string NodeInfoRecord::caller_name() const {
  // The limit is 238 - 15 - 1 = 222 characters: whatever the length byte says, the last one read
  // is byte 237.
  return GetShownText(bytes, nf::kCallerName, kNodeInfoRecordSize - nf::kCallerName - 1);
}
std::uint16_t NodeInfoRecord::paged_by() const {
  return GetWord(bytes, nf::kPagedBy);
}
std::uint32_t NodeInfoRecord::page_flags() const {
  // Stored low byte first: 0x0B at byte 142 followed by three zeros reads as 0x0B, so the bit a
  // page clears is in byte 142.
  return GetLong(bytes, nf::kPageFlags);
}
void NodeInfoRecord::set_door_status(std::uint8_t value) {
  PutByte(bytes, nf::kDoorStatus, value);
}
void NodeInfoRecord::set_activity(std::uint8_t value) {
  PutByte(bytes, nf::kActivity, value);
}
void NodeInfoRecord::set_paged_by(std::uint16_t node) {
  PutWord(bytes, nf::kPagedBy, node);
}
void NodeInfoRecord::set_page_flags(std::uint32_t value) {
  PutLong(bytes, nf::kPageFlags, value);
}

}  // namespace nb

#include "shared/bridge_format.h"

#include "shared/record_bytes.h"
#include "util/text.h"

namespace nb {

using namespace record;

namespace {

void PutQuad(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  PutLong(bytes, offset, static_cast<std::uint32_t>(value));
  PutLong(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t GetQuad(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return GetLong(bytes, offset) | (static_cast<std::uint64_t>(GetLong(bytes, offset + 4)) << 32);
}

}  // namespace

BridgeBytes EncodeBridgeSlot(const BridgeSlot& slot) {
  namespace f = bridge_slot_field;
  BridgeBytes bytes{};
  PutByte(bytes, f::kInUse, slot.inUse ? kRecordInUse : 0);
  PutByte(bytes, f::kLinkUp, slot.linkUp ? 1 : 0);
  PutWord(bytes, f::kChannel, slot.channel);
  PutWord(bytes, f::kRelayed, slot.relayed);
  PutQuad(bytes, f::kMachine, slot.machine);
  PutLong(bytes, f::kPid, slot.pid);
  PutText(bytes, f::kTag, kBridgeTagChars, slot.tag);
  PutText(bytes, f::kIrcChannel, kIrcChannelChars, slot.ircChannel);
  return bytes;
}

BridgeSlot DecodeBridgeSlot(std::span<const std::uint8_t, kBridgeRecordSize> bytes) {
  namespace f = bridge_slot_field;
  BridgeSlot slot;
  slot.inUse = GetByte(bytes, f::kInUse) == kRecordInUse;
  slot.linkUp = GetByte(bytes, f::kLinkUp) != 0;
  slot.channel = GetWord(bytes, f::kChannel);
  slot.relayed = GetWord(bytes, f::kRelayed);
  slot.machine = GetQuad(bytes, f::kMachine);
  slot.pid = GetLong(bytes, f::kPid);
  slot.tag = GetShownText(bytes, f::kTag, kBridgeTagChars);
  slot.ircChannel = GetShownText(bytes, f::kIrcChannel, kIrcChannelChars);
  return slot;
}

BridgeBytes EncodeRemotePerson(const RemotePerson& person) {
  namespace f = remote_person_field;
  BridgeBytes bytes{};
  PutByte(bytes, f::kInUse, kRecordInUse);
  PutByte(bytes, f::kSlot, person.slot);
  PutByte(bytes, f::kKind, static_cast<std::uint8_t>(person.kind));
  PutText(bytes, f::kDisplayName, kRemoteNameChars, person.displayName);
  PutText(bytes, f::kReach, kRemoteReachChars, person.reach);
  return bytes;
}

std::optional<RemotePerson> DecodeRemotePerson(
    std::span<const std::uint8_t, kBridgeRecordSize> bytes) {
  namespace f = remote_person_field;
  const std::uint8_t kind = GetByte(bytes, f::kKind);
  if (GetByte(bytes, f::kInUse) != kRecordInUse || GetByte(bytes, f::kSlot) >= kBridgeSlots ||
      (kind != static_cast<std::uint8_t>(RemoteKind::kIrcUser) &&
       kind != static_cast<std::uint8_t>(RemoteKind::kBehindBridge))) {
    return std::nullopt;
  }
  RemotePerson person;
  person.slot = GetByte(bytes, f::kSlot);
  person.kind = static_cast<RemoteKind>(kind);
  person.displayName = GetShownText(bytes, f::kDisplayName, kRemoteNameChars);
  person.reach = GetShownText(bytes, f::kReach, kRemoteReachChars);
  if (TrimRight(TrimLeft(person.displayName)).empty()) {
    return std::nullopt;
  }
  return person;
}

LockJudgement JudgeSlot(const BridgeSlot& slot, std::uint64_t this_machine, bool locks_shared) {
  if (!locks_shared && (this_machine == 0 || slot.machine != this_machine)) {
    return LockJudgement::kOtherMachine;
  }
  return LockJudgement::kByLock;
}

}  // namespace nb

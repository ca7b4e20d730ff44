// NTRBIRC.DTA, the bridge file, beside the node file in MSGPATH: what the
// IRC bridges of a tree tell the doors and the sysop's tool. Fixed records
// of 64 bytes, little-endian, no header; older doors never open it.
//
// Records 0..5 are the channel slots: slot 0 the main channel, slot k room
// k (channel 250 + k). A bridge that bridges a channel holds a lock on its
// slot's 64 bytes for as long as it runs.
//
// BridgeSlot (records 0..5; text = length byte + characters):
//   0  inUse (u8, 1)     2 channel (u16)     6 machine (u64)
//   1  linkUp (u8)       4 relayed (u16)    14 pid (u32)
//  18  tag (1+10)       29 ircChannel (1+34)
//
// RemotePerson (records 6..6+kMostRemotePeople-1):
//   0  inUse (u8, 1)     1 slot (u8)         2 kind (u8, RemoteKind)
//   3  displayName (1+25)                   29 reach (1+30)
//  60  reserved (4, 0)
//
// A person counts only while a live bridge holds its slot's lock, so the
// records of a bridge that was killed list nobody.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/settings.h"
#include "shared/message_format.h"
#include "shared/node_format.h"

namespace nb {

inline constexpr std::size_t kBridgeRecordSize = 64;
inline constexpr int kBridgeSlots = 6;
// People records in all, for every slot together: past it a bridge lists
// no more of its people.
inline constexpr int kMostRemotePeople = 200;
inline constexpr int kBridgeRecords = kBridgeSlots + kMostRemotePeople;
inline constexpr std::uint64_t kBridgeFileSize =
    static_cast<std::uint64_t>(kBridgeRecords) * kBridgeRecordSize;

inline constexpr std::size_t kBridgeTagChars = 10;
inline constexpr std::size_t kIrcChannelChars = 34;
// A display name is what the ring's name field holds.
inline constexpr std::size_t kRemoteNameChars = kMessageNameChars;
inline constexpr std::size_t kRemoteReachChars = 30;

namespace bridge_slot_field {
inline constexpr std::size_t kInUse = 0;
inline constexpr std::size_t kLinkUp = 1;
inline constexpr std::size_t kChannel = 2;
inline constexpr std::size_t kRelayed = 4;
inline constexpr std::size_t kMachine = 6;
inline constexpr std::size_t kPid = 14;
inline constexpr std::size_t kTag = 18;
inline constexpr std::size_t kIrcChannel = kTag + 1 + kBridgeTagChars;
}  // namespace bridge_slot_field

namespace remote_person_field {
inline constexpr std::size_t kInUse = 0;
inline constexpr std::size_t kSlot = 1;
inline constexpr std::size_t kKind = 2;
inline constexpr std::size_t kDisplayName = 3;
inline constexpr std::size_t kReach = kDisplayName + 1 + kRemoteNameChars;
inline constexpr std::size_t kReserved = kReach + 1 + kRemoteReachChars;
}  // namespace remote_person_field

static_assert(bridge_slot_field::kIrcChannel == 29);
static_assert(bridge_slot_field::kIrcChannel + 1 + kIrcChannelChars == kBridgeRecordSize);
static_assert(remote_person_field::kReach == 29 && remote_person_field::kReserved == 60);
static_assert(remote_person_field::kReserved <= kBridgeRecordSize);

using BridgeBytes = std::array<std::uint8_t, kBridgeRecordSize>;

// The in-use byte of a record that holds something: any other value reads
// as free, so a damaged byte lists nobody.
inline constexpr std::uint8_t kRecordInUse = 1;

// The slot of a bridgeable channel (the main channel and the rooms); -1
// for any other (node channels are never bridged).
inline constexpr int SlotOfChannel(int channel) {
  if (channel == kMainChannel) {
    return 0;
  }
  return channel >= kFirstRoomChannel && channel < kFirstRoomChannel + kBridgeSlots - 1
             ? channel - kFirstRoomChannel + 1
             : -1;
}
inline constexpr int ChannelOfSlot(int slot) {
  return slot == 0 ? kMainChannel : kFirstRoomChannel + slot - 1;
}
static_assert(SlotOfChannel(kMainChannel) == 0 && SlotOfChannel(255) == 5);
static_assert(SlotOfChannel(1) == -1 && ChannelOfSlot(5) == 255);

inline constexpr std::uint64_t BridgeRecordOffset(int record) {
  return static_cast<std::uint64_t>(record) * kBridgeRecordSize;
}
inline constexpr std::uint64_t PersonRecordOffset(int person) {
  return BridgeRecordOffset(kBridgeSlots + person);
}
inline constexpr std::uint64_t kPeopleOffset = BridgeRecordOffset(kBridgeSlots);
inline constexpr std::uint64_t kPeopleLength = kBridgeFileSize - kPeopleOffset;

// One channel slot: the bridge that holds it and its link.
struct BridgeSlot {
  bool inUse = false;
  bool linkUp = false;
  std::uint16_t channel = 0;
  // How many remote people the bridge lists in the channel.
  std::uint16_t relayed = 0;
  // The machine the bridge runs on (Platform::MachineId; 0 unknown): its
  // lock is seen only there, unless NETLOCKS.
  std::uint64_t machine = 0;
  // The bridge's process, for the sysop's information only.
  std::uint32_t pid = 0;
  std::string tag;         // how this board is named to the others
  std::string ircChannel;  // "#harbour"
  friend bool operator==(const BridgeSlot&, const BridgeSlot&) = default;
};

enum class RemoteKind : std::uint8_t {
  kIrcUser = 1,      // a plain IRC user: reach is their nick
  kBehindBridge = 2  // a caller of another board: reach is their bridge's nick
};

struct RemotePerson {
  std::uint8_t slot = 0;
  RemoteKind kind = RemoteKind::kIrcUser;
  std::string displayName;  // "Ann of Harbour"
  std::string reach;        // the IRC nick a message to them goes to
  friend bool operator==(const RemotePerson&, const RemotePerson&) = default;
};

BridgeBytes EncodeBridgeSlot(const BridgeSlot& slot);
// Texts are cleaned for showing (CleanText) and cut to their fields.
BridgeSlot DecodeBridgeSlot(std::span<const std::uint8_t, kBridgeRecordSize> bytes);
// A free record encodes as 64 zero bytes; inUse is the person's.
BridgeBytes EncodeRemotePerson(const RemotePerson& person);
// nullopt for a free or damaged record (not in use, a slot past the last,
// an unknown kind, no display name).
std::optional<RemotePerson> DecodeRemotePerson(
    std::span<const std::uint8_t, kBridgeRecordSize> bytes);

// Whether the slot's lock says if its bridge still runs, as a node's
// record lock is judged (JudgementOf): only where the bridge's machine is
// this one, or every machine's locks are seen (NETLOCKS).
LockJudgement JudgeSlot(const BridgeSlot& slot, std::uint64_t this_machine, bool locks_shared);

}  // namespace nb

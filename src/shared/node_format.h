// NTRBNODE.DTA, the node file: NODEREC records of 256 bytes, no header; the
// record of node n is at byte (n - 1) * 256. And NODEINFO.DAT, the BBS's
// node-status file: 238-byte records, node n at byte n * 238.
//
// NodeRecord (256 bytes, little-endian; text = length byte + characters):
//
//   0  reserved (0)        53 isSysop          59 state (int16)
//   1  userName  (1+25)    54 gender           61 chatPartner
//  27  realName  (1+25)    55 preference       62 channel (uint16)
//                          56 age              64 enteredAt (stamp, 6)
//                          57 security (u16)   70 warnAt    (stamp, 6)
//                                              76 endsAt    (stamp, 6)
//  82  title (1+25)       108 channelFlags (u16)
// 110  invited (32 bytes: node k is bit k % 8 of byte k / 8)
// 142  hidden            143 doNotDisturb (0 off)
// 144  writerMarks       145 writerMachine (u64)    153..255 reserved (0)
//
// The writer's marks say what the node that wrote the record does while it
// runs; a writer that predates them leaves the bytes 0, and so claims
// nothing: its record is never judged a ghost by its lock, and its lines
// come without bells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "shared/message_format.h"
#include "shared/session_state.h"
#include "util/calendar.h"

namespace nb {

inline constexpr std::size_t kNodeRecordSize = 256;
inline constexpr std::size_t kNodeNameChars = 25;
inline constexpr std::size_t kNodeTitleChars = 25;
inline constexpr std::size_t kInvitedBytes = 32;

// Channels: 0 the main channel, 1..250 the node of that number's own,
// 251..255 the static rooms of the configuration.
inline constexpr int kMainChannel = 0;
inline constexpr int kLastNodeChannel = 250;
inline constexpr bool IsNodeChannel(int channel) {
  return channel >= 1 && channel <= kLastNodeChannel;
}

// The highest node number the chat serves: nodes 251..255 would own the
// channel numbers of the static rooms, and the chat-request table holds
// nodes up to 250. The node file may hold more records than that.
inline constexpr int kHighestNodeNumber = kLastNodeChannel;

// channelFlags bits.
inline constexpr std::uint16_t kChannelLocked = 1 << 0;
inline constexpr std::uint16_t kChannelSplit = 1 << 1;

namespace node_field {
inline constexpr std::size_t kUserName = 1;
inline constexpr std::size_t kRealName = kUserName + 1 + kNodeNameChars;
inline constexpr std::size_t kIsSysop = kRealName + 1 + kNodeNameChars;
inline constexpr std::size_t kGender = kIsSysop + 1;
inline constexpr std::size_t kPreference = kGender + 1;
inline constexpr std::size_t kAge = kPreference + 1;
inline constexpr std::size_t kSecurity = kAge + 1;
inline constexpr std::size_t kState = kSecurity + 2;
inline constexpr std::size_t kChatPartner = kState + 2;
inline constexpr std::size_t kChannel = kChatPartner + 1;
inline constexpr std::size_t kEnteredAt = kChannel + 2;
inline constexpr std::size_t kWarnAt = kEnteredAt + 6;
inline constexpr std::size_t kEndsAt = kWarnAt + 6;
inline constexpr std::size_t kTitle = kEndsAt + 6;
inline constexpr std::size_t kChannelFlags = kTitle + 1 + kNodeTitleChars;
inline constexpr std::size_t kInvited = kChannelFlags + 2;
inline constexpr std::size_t kHidden = kInvited + kInvitedBytes;
inline constexpr std::size_t kDoNotDisturb = kHidden + 1;
inline constexpr std::size_t kWriterMarks = kDoNotDisturb + 1;
inline constexpr std::size_t kWriterMachine = kWriterMarks + 1;
inline constexpr std::size_t kReservedTail = kWriterMachine + 8;
inline constexpr std::size_t kReservedTailWidth = 103;
}  // namespace node_field

static_assert(node_field::kRealName == 27 && node_field::kIsSysop == 53);
static_assert(node_field::kSecurity == 57 && node_field::kState == 59);
static_assert(node_field::kChannel == 62 && node_field::kEnteredAt == 64);
static_assert(node_field::kEndsAt == 76 && node_field::kTitle == 82);
static_assert(node_field::kChannelFlags == 108 && node_field::kInvited == 110);
static_assert(node_field::kHidden == 142 && node_field::kDoNotDisturb == 143);
static_assert(node_field::kWriterMarks == 144 && node_field::kWriterMachine == 145);
static_assert(node_field::kReservedTail + node_field::kReservedTailWidth == kNodeRecordSize);

// writerMarks bits.
// The writer holds the lock on its record from its first write to its last.
inline constexpr std::uint8_t kWriterHoldsLock = 1 << 0;
// The writer rings the bells of what it posts and listens to its own.
inline constexpr std::uint8_t kWriterRingsBells = 1 << 1;

using NodeBytes = std::array<std::uint8_t, kNodeRecordSize>;

// A default NodeRecord encodes as the BlankNodeRecord: 256 zero bytes.
struct NodeRecord {
  std::string userName;
  std::string realName;
  std::uint8_t isSysop = 0;
  std::uint8_t gender = 0;
  std::uint8_t preference = 0;
  std::uint8_t age = 0;
  std::uint16_t security = 0;
  std::int16_t state = 0;
  std::uint8_t chatPartner = 0;
  std::uint16_t channel = 0;
  TimeStamp enteredAt;
  TimeStamp warnAt;
  TimeStamp endsAt;
  std::string title;
  std::uint16_t channelFlags = 0;
  std::array<std::uint8_t, kInvitedBytes> invited{};
  std::uint8_t hidden = 0;
  // Pages and private-chat requests are refused while not 0; a writer that
  // does not know of it leaves the byte 0.
  std::uint8_t doNotDisturb = 0;
  // kWriter* bits; 0 from a writer that predates them.
  std::uint8_t writerMarks = 0;
  // Which machine the writer runs on (an id the host gives; 0 unknown):
  // its lock can be tested only where locks are seen across machines.
  std::uint64_t writerMachine = 0;

  // A state word no node writes (a damaged record) reads as Offline; the
  // word itself is kept as it was.
  SessionState session_state() const {
    return state >= 0 && state <= static_cast<std::int16_t>(SessionState::SysopChat)
               ? static_cast<SessionState>(state)
               : SessionState::Offline;
  }
  void set_session_state(SessionState s) { state = static_cast<std::int16_t>(s); }
  friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

// What the room rules look at of the node's caller.
inline RoomCaller RoomCallerOf(const NodeRecord& node) {
  return RoomCaller{node.age, node.security, node.gender, node.preference};
}

// Where node n's record lies; the lock of the node that runs it spans the
// record's 256 bytes.
inline constexpr std::uint64_t NodeRecordOffset(int n) {
  return static_cast<std::uint64_t>(n - 1) * kNodeRecordSize;
}
// The process that holds node n's record lock among the holders the host
// listed; 0 when none does.
inline long NodeHolderProcess(const std::vector<RandomFile::LockHolder>& holders, int n) {
  const std::uint64_t offset = NodeRecordOffset(n);
  for (const RandomFile::LockHolder& holder : holders) {
    if (holder.offset <= offset && (holder.length == 0 || offset < holder.offset + holder.length)) {
      return holder.pid;
    }
  }
  return 0;
}

// Whether node n's lock says if the writer of its record still runs.
enum class LockJudgement {
  kByLock,        // a writer that holds its lock, seen from here
  kOlderWriter,   // a writer that holds no lock (one that predates the marks)
  kOtherMachine,  // a lock held on another machine, which this one does not see
};
// A record's judgement as seen from this_machine (0: unknown, which meets
// no writer); with locks_shared (NETLOCKS) every machine's locks are seen.
LockJudgement JudgementOf(const NodeRecord& stored, std::uint64_t this_machine, bool locks_shared);

// A running node locks its whole record; a node clearing a ghost locks the
// record's first byte alone, for a moment only (or as long as it is
// stopped). So one test of the rest tells whether a process runs the node,
// and the first byte keeps a clearer, a start and another clearer apart.
inline constexpr std::uint64_t NodeClearerOffset(int n) {
  return NodeRecordOffset(n);
}
inline constexpr std::uint64_t kNodeClearerLength = 1;
// What only a running node holds of its record's lock.
inline constexpr std::uint64_t NodeRunnerOffset(int n) {
  return NodeRecordOffset(n) + kNodeClearerLength;
}
inline constexpr std::uint64_t kNodeRunnerLength = kNodeRecordSize - kNodeClearerLength;

// Whether a record read now still holds a claim read before: the same
// caller, entered at the same time (a new caller there is another claim).
inline bool HoldsClaim(const NodeRecord& stored, const NodeRecord& claim) {
  return stored.session_state() != SessionState::Offline && stored.enteredAt == claim.enteredAt &&
         stored.userName == claim.userName;
}

// The text of a ghost's lost connection: it names the claim (node and entry
// time), so that a clearer which finds it in the ring already posts it not
// again. Readers show a lost connection without its text.
std::string GhostDepartureText(int n, const NodeRecord& claim);
// The lost connection posted for ghost n, whose record held the claim, to
// the claim's channel.
MessageRecord GhostDeparture(int n, const NodeRecord& claim);

NodeBytes EncodeNodeRecord(const NodeRecord& node);
NodeRecord DecodeNodeRecord(std::span<const std::uint8_t, kNodeRecordSize> bytes);

// NODEINFO.DAT records belong to the BBS: only the bytes below are looked
// at or changed, every other byte is written back as it was read.
inline constexpr std::size_t kNodeInfoRecordSize = 238;

namespace node_info_field {
inline constexpr std::size_t kBbsStatus = 11;  // the BBS's node status
inline constexpr std::size_t kDoorStatus = 12;
inline constexpr std::size_t kActivity = 13;
inline constexpr std::size_t kCallerName = 15;  // length byte + characters
inline constexpr std::size_t kPagedBy = 140;    // 16-bit node number
inline constexpr std::size_t kPageFlags = 142;  // 32-bit, bit 0 cleared by a page
inline constexpr std::size_t kPageFlagsWidth = 4;
}  // namespace node_info_field

static_assert(node_info_field::kPageFlags + node_info_field::kPageFlagsWidth <=
              kNodeInfoRecordSize);
static_assert(node_info_field::kCallerName < node_info_field::kPagedBy);

// Values written into NODEINFO.DAT.
inline constexpr std::uint8_t kNodeInfoInDoor = 3;    // byte 12 at start-up
inline constexpr std::uint8_t kNodeInfoInChat = 6;    // byte 13 at start-up
inline constexpr std::uint8_t kNodeInfoHidden = 1;    // bytes 12 and 13 by HIDE
inline constexpr std::uint8_t kNodeInfoPaged = 2;     // byte 12 on a page
inline constexpr std::uint8_t kNodeInfoPageable = 3;  // byte 11 a page requires

struct NodeInfoRecord {
  std::array<std::uint8_t, kNodeInfoRecordSize> bytes{};

  std::uint8_t bbs_status() const;
  std::uint8_t door_status() const;
  std::uint8_t activity() const;
  // The BBS's caller on that node; never read past the record's end.
  std::string caller_name() const;
  std::uint16_t paged_by() const;
  std::uint32_t page_flags() const;

  void set_door_status(std::uint8_t value);
  void set_activity(std::uint8_t value);
  void set_paged_by(std::uint16_t node);
  void set_page_flags(std::uint32_t value);
};

}  // namespace nb

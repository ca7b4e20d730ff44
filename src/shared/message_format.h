// NTRBMSGS.DTA, the message ring: MSGREC records of 256 bytes. Record 0 is
// the MessageHeader, records 1..MSGREC-1 are the slots of the ring.
//
// MessageHeader (record 0):
//   0  nextSlot (int32): the slot the next message goes to, 1..MSGREC-1
//   4  reserved (252): zero at creation, written back as read
//
// MessageRecord (records 1..MSGREC-1; text = length byte + characters):
//   0  unused (4): writers leave their buffer's bytes, readers ignore them
//   4  toName   (1+25)     56 type (u16, message_types.h)
//  30  fromName (1+25)     58 channel (u16)
//                          60 gender (u16, high byte 0)
//  62  text (1+193)
//
// Appends are serialised by an advisory lock on the header record, held
// from reading nextSlot to writing it back. Readers take no lock: a slot is
// written before the header that makes it visible.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shared/message_types.h"

namespace nb {

inline constexpr std::size_t kMessageRecordSize = 256;
inline constexpr std::size_t kMessageNameChars = 25;
inline constexpr std::size_t kMessageTextChars = 193;
// A line a caller types holds at most this many characters: the next one
// wraps it, and each part goes to the ring as a line of its own.
inline constexpr std::size_t kTypedLineChars = 62;

// The byte range every appender locks.
inline constexpr std::uint64_t kAppendLockOffset = 0;
inline constexpr std::uint64_t kAppendLockLength = kMessageRecordSize;

namespace message_field {
inline constexpr std::size_t kUnused = 0;
inline constexpr std::size_t kUnusedWidth = 4;
inline constexpr std::size_t kToName = kUnused + kUnusedWidth;
inline constexpr std::size_t kFromName = kToName + 1 + kMessageNameChars;
inline constexpr std::size_t kType = kFromName + 1 + kMessageNameChars;
inline constexpr std::size_t kChannel = kType + 2;
inline constexpr std::size_t kGender = kChannel + 2;
inline constexpr std::size_t kText = kGender + 2;
}  // namespace message_field

namespace header_field {
inline constexpr std::size_t kNextSlot = 0;
inline constexpr std::size_t kReserved = 4;
inline constexpr std::size_t kReservedWidth = kMessageRecordSize - kReserved;
}  // namespace header_field

static_assert(message_field::kToName == 4 && message_field::kFromName == 30);
static_assert(message_field::kType == 56 && message_field::kChannel == 58);
static_assert(message_field::kGender == 60 && message_field::kText == 62);
static_assert(message_field::kText + 1 + kMessageTextChars == kMessageRecordSize);
static_assert(header_field::kReserved + header_field::kReservedWidth == kMessageRecordSize);

using MessageBytes = std::array<std::uint8_t, kMessageRecordSize>;

struct MessageHeader {
  std::int32_t nextSlot = 1;
  std::array<std::uint8_t, header_field::kReservedWidth> reserved{};
  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

// A default MessageRecord encodes as 256 zero bytes: type 0, which no
// receiver acts on.
struct MessageRecord {
  std::uint32_t unused = 0;
  std::string toName;
  std::string fromName;
  std::uint16_t type = 0;
  std::uint16_t channel = 0;
  std::uint16_t gender = 0;
  std::string text;
  friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};

MessageBytes EncodeMessageHeader(const MessageHeader& header);
MessageHeader DecodeMessageHeader(std::span<const std::uint8_t, kMessageRecordSize> bytes);
MessageBytes EncodeMessageRecord(const MessageRecord& message);
MessageRecord DecodeMessageRecord(std::span<const std::uint8_t, kMessageRecordSize> bytes);
// The same into *message, every field replaced: a reader that decodes a
// slot for every message keeps its strings' room and allocates nothing.
void DecodeMessageRecordInto(std::span<const std::uint8_t, kMessageRecordSize> bytes,
                             MessageRecord* message);

}  // namespace nb

// NTRBSTRM.DTA, the stream file: NODEREC slots of STRMLEN bytes, no header;
// the StreamSlot of node n starts at byte (n - 1) * STRMLEN.
//
// StreamSlot (STRMLEN bytes):
//   0  writePos (u16): ring position the next byte goes to, 1..STRMLEN-3;
//      4 in a new file
//   2  unused (never written after creation)
//   3  ring: position p (1..STRMLEN-3) is the byte at slot offset p + 2
//
// The whole file is addressed with 16-bit positions, so NODEREC * STRMLEN
// must stay below 65536.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nb {

namespace stream_field {
inline constexpr std::size_t kWritePos = 0;
inline constexpr std::size_t kWritePosWidth = 2;
inline constexpr std::size_t kUnused = kWritePos + kWritePosWidth;
inline constexpr std::size_t kRing = kUnused + 1;
}  // namespace stream_field

static_assert(stream_field::kRing == 3);

inline constexpr std::uint16_t kNewWritePos = 4;
// Bytes a ring carries besides typed characters.
inline constexpr std::uint8_t kStreamFiller = 0;
inline constexpr std::uint8_t kStreamBackspace = 8;
inline constexpr std::uint8_t kStreamLineEnd = 13;
inline constexpr std::uint8_t kStreamChatEnded = 255;

inline constexpr std::int64_t kStreamFileLimit = 65536;  // exclusive
// The smallest slot whose ring holds the new file's writePos of 4.
inline constexpr std::int32_t kMinStreamLength = stream_field::kRing + kNewWritePos;

// The slot-relative offset of ring position p.
inline constexpr std::size_t RingOffset(std::uint16_t position) {
  return stream_field::kRing - 1 + position;
}
static_assert(RingOffset(1) == 3);

std::uint16_t DecodeWritePos(std::span<const std::uint8_t, 2> bytes);
void EncodeWritePos(std::uint16_t position, std::span<std::uint8_t, 2> bytes);
// A slot as a new file holds it: writePos 4, every other byte 0.
std::vector<std::uint8_t> EncodeNewStreamSlot(std::size_t stream_length);

}  // namespace nb

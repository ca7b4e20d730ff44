// Little-endian fields of the shared files' records, read and written at
// explicit offsets. Strings are length-prefixed: one length byte, then up to
// `max_chars` characters; a field is max_chars + 1 bytes wide.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/calendar.h"
#include "util/text.h"

namespace nb::record {

// A TimeStamp is a 16-bit day number followed by 32-bit seconds.
inline constexpr std::size_t kStampWidth = 6;

inline std::uint8_t GetByte(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes[offset];
}

inline std::uint16_t GetWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t GetLong(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// A length byte larger than the field (a damaged record) is read as the
// field's full width, never beyond it. The view lives as long as `bytes`.
inline std::string_view TextAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                               std::size_t max_chars) {
  const std::size_t length = std::min<std::size_t>(bytes[offset], max_chars);
  return std::string_view(reinterpret_cast<const char*>(bytes.data() + offset + 1), length);
}

inline std::string GetText(std::span<const std::uint8_t> bytes, std::size_t offset,
                           std::size_t max_chars) {
  return std::string(TextAt(bytes, offset, max_chars));
}

// A text to be shown to callers: any node, or a damaged file, may have
// written it, so only its plain characters are taken (CleanText).
inline std::string GetShownText(std::span<const std::uint8_t> bytes, std::size_t offset,
                                std::size_t max_chars) {
  return CleanText(TextAt(bytes, offset, max_chars));
}

inline TimeStamp GetStamp(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return TimeStamp{GetWord(bytes, offset), GetLong(bytes, offset + 2)};
}

inline void PutByte(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
  bytes[offset] = value;
}

inline void PutWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLong(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
  }
}

// Cuts the text to max_chars; the unused characters are zero.
inline void PutText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t max_chars,
                    std::string_view text) {
  const std::size_t length = std::min(text.size(), max_chars);
  bytes[offset] = static_cast<std::uint8_t>(length);
  std::fill_n(bytes.begin() + offset + 1, max_chars, std::uint8_t{0});
  std::copy_n(text.begin(), length, bytes.begin() + offset + 1);
}

inline void PutStamp(std::span<std::uint8_t> bytes, std::size_t offset, const TimeStamp& stamp) {
  PutWord(bytes, offset, stamp.day);
  PutLong(bytes, offset + 2, stamp.seconds);
}

}  // namespace nb::record

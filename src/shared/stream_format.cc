/*
 * Converts a write position to and from its two stored bytes and builds the slot that fills a new
 * file.
 */
#include "shared/stream_format.h"

#include "shared/record_bytes.h"

namespace nb {

std::uint16_t DecodeWritePos(std::span<const std::uint8_t, 2> bytes) {
  return record::GetWord(bytes, 0);
}

void EncodeWritePos(std::uint16_t position, std::span<std::uint8_t, 2> bytes) {
  record::PutWord(bytes, 0, position);
}

std::vector<std::uint8_t> EncodeNewStreamSlot(std::size_t stream_length) {
  std::vector<std::uint8_t> slot(stream_length, 0);
  // Needs at least two bytes; StreamFile::Open checks the length before calling.
  record::PutWord(slot, stream_field::kWritePos, kNewWritePos);
  return slot;
}

}  // namespace nb

#include "present/prompt_format.h"

#include <algorithm>

namespace nb {

PromptRecord EncodePromptRecord(std::string_view text) {
  PromptRecord record{};
  const std::size_t n = std::min(text.size(), kPromptTextSize);
  record[0] = static_cast<std::uint8_t>(n);
  std::copy_n(text.begin(), n, record.begin() + 1);
  return record;
}

std::string DecodePromptRecord(std::span<const std::uint8_t, kPromptRecordSize> record) {
  // The record holds 128 characters; a larger length byte cannot be
  // honoured without reading into the next record.
  const std::size_t n = std::min<std::size_t>(record[0], kPromptTextSize);
  return std::string(reinterpret_cast<const char*>(record.data() + 1), n);
}

}  // namespace nb

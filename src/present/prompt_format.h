// The prompt file NTRBPRO.DAT: every fixed text the caller sees, by number.
//
// Layout: a bare sequence of 129-byte records, record k holding prompt k
// (no header).
//
//   offset  size  field
//   0       1     length n of the text, 0..128
//   1       128   the text's characters; bytes after the first n are ignored
//
// The program uses prompts 2..199, so a usable file holds at least 200
// records. It is only read, and read again whenever a writer may have
// changed it, so a sysop's edit shows on the next use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nb {

inline constexpr std::string_view kPromptFileName = "NTRBPRO.DAT";
inline constexpr std::size_t kPromptTextSize = 128;
inline constexpr std::size_t kPromptRecordSize = 1 + kPromptTextSize;
inline constexpr int kPromptRecordsNeeded = 200;
// Prompts from this number on came after the first release: an older file
// may end before them.
inline constexpr int kFirstNewerPrompt = kPromptRecordsNeeded;
static_assert(kPromptRecordSize == 129);

// The paging question of display files.
inline constexpr std::uint16_t kMorePrompt = 199;

using PromptRecord = std::array<std::uint8_t, kPromptRecordSize>;

// The record of a text: length byte, the text, zero bytes after it. A text
// longer than 128 characters is cut.
PromptRecord EncodePromptRecord(std::string_view text);
// The text of a record: as many characters as the length byte says. A
// length above 128 (a damaged record) gives all 128.
std::string DecodePromptRecord(std::span<const std::uint8_t, kPromptRecordSize> record);

}  // namespace nb

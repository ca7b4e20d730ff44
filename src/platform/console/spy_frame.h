// What a node's console sends a spy (natterby-sysop spy): the whole local
// screen, one frame a change, and what the spy sends back: the sysop's
// keys as the console's keyboard gives them.
//
// A frame (4010 bytes):
//   0  "NBSP"            8  cursor row (1..25)
//   4  version (1)       9  bells rung, modulo 256
//   5  columns (80)     10  cells, row by row: character (CP437), attribute
//   6  rows (25)
//   7  cursor column (1..80)
// A key packet holds key bytes, at most kSpyKeyPacketBytes of them: a
// plain key is its byte, an extended key 0 and its PC scan code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/screen.h"

namespace nb {

// Node n's socket, in DATAPATH: "NTRBSPY.3", named like its logs.
std::string SpySocketName(int node);

// The frame's fields, as drawn above: one byte each up to the cells.
namespace spy_field {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kMagicWidth = 4;
inline constexpr std::size_t kVersion = kMagic + kMagicWidth;
inline constexpr std::size_t kColumns = kVersion + 1;
inline constexpr std::size_t kRows = kColumns + 1;
inline constexpr std::size_t kCursorColumn = kRows + 1;
inline constexpr std::size_t kCursorRow = kCursorColumn + 1;
inline constexpr std::size_t kBells = kCursorRow + 1;
inline constexpr std::size_t kCells = kBells + 1;
}  // namespace spy_field

inline constexpr std::size_t kSpyFrameBytes =
    spy_field::kCells + 2 * Screen::kColumns * Screen::kRows;
inline constexpr std::size_t kSpyKeyPacketBytes = 64;

static_assert(spy_field::kVersion == 4 && spy_field::kColumns == 5 && spy_field::kRows == 6);
static_assert(spy_field::kCursorColumn == 7 && spy_field::kCursorRow == 8);
static_assert(spy_field::kBells == 9 && spy_field::kCells == 10);
static_assert(kSpyFrameBytes == 4010);

using SpyFrame = std::array<std::uint8_t, kSpyFrameBytes>;

SpyFrame EncodeSpyFrame(const Screen& screen);
// Brings the copy up to the frame: the cells that differ, the cursor, and
// a bell for each one rung since the count `*bells` (updated; -1 before the
// first frame, which rings none). False, with the copy untouched, for
// bytes that are no frame of this version.
bool ApplySpyFrame(std::span<const std::uint8_t> frame, Screen* copy, int* bells);

}  // namespace nb

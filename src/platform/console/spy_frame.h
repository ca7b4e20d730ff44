// What a node's console sends a spy (natterby-sysop spy): the local screen
// at each change, and what the spy sends back: the sysop's keys as the
// console's keyboard gives them.
//
// A spy that reads change packets says so with one key packet holding a
// lone 0 (kSpyTakesChanges): an extended key cut short, which every
// door's key reader drops. A door that knows change packets sends that spy
// only what changed from then on; one that does not, and every door to a
// spy that never said so, sends whole frames. A spy reads both.
//
// A whole frame (4010 bytes):
//   0  "NBSP"            8  cursor row (1..25)
//   4  version (1)       9  bells rung, modulo 256
//   5  columns (80)     10  cells, row by row: character (CP437), attribute
//   6  rows (25)
//   7  cursor column (1..80)
// A change packet (at most 4010 bytes, else a whole frame goes instead):
//   0  "NBSC"            5..9 as in a frame: columns, rows, cursor
//   4  version (1)            column and row, bells rung modulo 256
//  10  changes, each a row (1..25) and a kind:
//        1 row copied:  the source row, as the spy held it before this
//                       packet (the window's scrolls move rows so)
//        2 cells:       first column, count n, then n cells as in a frame
// A key packet holds key bytes, at most kSpyKeyPacketBytes of them: a
// plain key is its byte, an extended key 0 and its PC scan code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
// The key packet of a spy that reads change packets.
inline constexpr std::array<std::uint8_t, 1> kSpyTakesChanges = {0};

// A change packet's kinds of change, as drawn above.
namespace spy_change {
inline constexpr std::uint8_t kRowCopied = 1;
inline constexpr std::uint8_t kCells = 2;
}  // namespace spy_change

static_assert(spy_field::kVersion == 4 && spy_field::kColumns == 5 && spy_field::kRows == 6);
static_assert(spy_field::kCursorColumn == 7 && spy_field::kCursorRow == 8);
static_assert(spy_field::kBells == 9 && spy_field::kCells == 10);
static_assert(kSpyFrameBytes == 4010);

using SpyFrame = std::array<std::uint8_t, kSpyFrameBytes>;
// The cells a spy holds, row by row, as the node last sent them.
using SpyCells = std::array<Screen::Cell, Screen::kColumns * Screen::kRows>;

SpyFrame EncodeSpyFrame(const Screen& screen);
void CopySpyCells(const Screen& screen, SpyCells* cells);
// What brings a spy holding `shown` up to the screen: a change packet, or
// the whole frame where that would be no shorter. Rows whose mark
// (Screen::row_changed) is at most `since`, the version `shown` was taken
// at, are as shown and not read.
std::vector<std::uint8_t> EncodeSpyChanges(const Screen& screen, const SpyCells& shown,
                                           std::uint64_t since);
// Brings the copy up to a whole frame or a change packet: the cells, the
// cursor, and a bell for each one rung since the count `*bells` (updated;
// -1 before the first packet, which rings none). False, with the copy
// untouched, for bytes that are neither of this version.
bool ApplySpyFrame(std::span<const std::uint8_t> frame, Screen* copy, int* bells);

}  // namespace nb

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
// The cells of a whole screen.
using SpyCells = std::array<Screen::Cell, Screen::kColumns * Screen::kRows>;

// What the node keeps of what a spy holds: the cells it last sent, and the
// screen's version and count of scrolls they were taken at. The rows lie
// in slots that turn as the window scrolled, as the spy's own copy moved
// them: taking a screen copies only the rows written since, and a packet
// need only look at those.
class SpyHeld {
 public:
  SpyHeld();
  // After the screen went whole or as changes: it is what the spy holds.
  void Take(const Screen& screen);
  // The cells of one row (1 to 25) as the spy holds them.
  const Screen::Cell* Row(int row) const { return &cells_[SlotStart(row)]; }
  std::uint64_t version() const { return version_; }
  std::uint64_t scrolls() const { return scrolls_; }

 private:
  std::size_t SlotStart(int row) const {
    return static_cast<std::size_t>(slots_[static_cast<std::size_t>(row - 1)]) * Screen::kColumns;
  }

  SpyCells cells_{};
  std::array<std::uint8_t, Screen::kRows> slots_{};  // row r's cells: slot slots_[r - 1]
  std::uint64_t version_ = 0;
  std::uint64_t scrolls_ = 0;
  bool taken_ = false;
};

SpyFrame EncodeSpyFrame(const Screen& screen);
void EncodeSpyFrame(const Screen& screen, SpyFrame* frame);
// What brings a spy holding `held` up to the screen, in `packet`: a change
// packet, or the whole frame where that would be no shorter. Returns its
// length. Rows not changed since the version held (Screen::row_changed,
// or row_written where the window scrolled along) are not read.
std::size_t EncodeSpyChanges(const Screen& screen, const SpyHeld& held, SpyFrame* packet);
// Brings the copy up to a whole frame or a change packet: the cells, the
// cursor, and a bell for each one rung since the count `*bells` (updated;
// -1 before the first packet, which rings none). False, with the copy
// untouched, for bytes that are neither of this version.
bool ApplySpyFrame(std::span<const std::uint8_t> frame, Screen* copy, int* bells);

}  // namespace nb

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

inline constexpr std::size_t kSpyFrameHeader = 10;
inline constexpr std::size_t kSpyFrameBytes =
    kSpyFrameHeader + 2 * Screen::kColumns * Screen::kRows;
inline constexpr std::size_t kSpyKeyPacketBytes = 64;
static_assert(kSpyFrameBytes == 4010);

using SpyFrame = std::array<std::uint8_t, kSpyFrameBytes>;

SpyFrame EncodeSpyFrame(const Screen& screen);
// Brings the copy up to the frame: the cells that differ, the cursor, and
// a bell for each one rung since the count `*bells` (updated; -1 before the
// first frame, which rings none). False, with the copy untouched, for
// bytes that are no frame of this version.
bool ApplySpyFrame(std::span<const std::uint8_t> frame, Screen* copy, int* bells);

}  // namespace nb

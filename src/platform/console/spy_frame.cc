#include "platform/console/spy_frame.h"

#include <algorithm>

namespace nb {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'N', 'B', 'S', 'P'};
constexpr std::uint8_t kVersion = 1;

}  // namespace

std::string SpySocketName(int node) {
  return "NTRBSPY." + std::to_string(node);
}

SpyFrame EncodeSpyFrame(const Screen& screen) {
  SpyFrame frame{};
  std::copy(kMagic.begin(), kMagic.end(), frame.begin());
  frame[4] = kVersion;
  frame[5] = Screen::kColumns;
  frame[6] = Screen::kRows;
  frame[7] = static_cast<std::uint8_t>(screen.cursor_column());
  frame[8] = static_cast<std::uint8_t>(screen.cursor_row());
  frame[9] = static_cast<std::uint8_t>(screen.bells());
  std::size_t at = kSpyFrameHeader;
  for (int row = 1; row <= Screen::kRows; ++row) {
    const Screen::Cell* cells = screen.RowCells(row);
    for (int column = 0; column < Screen::kColumns; ++column) {
      frame[at++] = cells[column].ch;
      frame[at++] = cells[column].attr;
    }
  }
  return frame;
}

bool ApplySpyFrame(std::span<const std::uint8_t> frame, Screen* copy, int* bells) {
  if (frame.size() != kSpyFrameBytes || !std::equal(kMagic.begin(), kMagic.end(), frame.begin()) ||
      frame[4] != kVersion || frame[5] != Screen::kColumns || frame[6] != Screen::kRows) {
    return false;
  }
  std::size_t at = kSpyFrameHeader;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      copy->SetCell(column, row, Screen::Cell{frame[at], frame[at + 1]});
      at += 2;
    }
  }
  copy->MoveTo(frame[7], frame[8]);
  if (*bells >= 0) {
    for (auto rung = static_cast<std::uint8_t>(frame[9] - *bells); rung > 0; --rung) {
      copy->Put(7);
    }
  }
  *bells = frame[9];
  return true;
}

}  // namespace nb

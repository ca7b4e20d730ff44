#include "platform/console/spy_frame.h"

#include <algorithm>

namespace nb {
namespace {

constexpr std::array<std::uint8_t, spy_field::kMagicWidth> kFrameMagic = {'N', 'B', 'S', 'P'};
constexpr std::uint8_t kFrameVersion = 1;

}  // namespace

std::string SpySocketName(int node) {
  return "NTRBSPY." + std::to_string(node);
}

SpyFrame EncodeSpyFrame(const Screen& screen) {
  SpyFrame frame{};
  std::copy(kFrameMagic.begin(), kFrameMagic.end(), frame.begin() + spy_field::kMagic);
  frame[spy_field::kVersion] = kFrameVersion;
  frame[spy_field::kColumns] = Screen::kColumns;
  frame[spy_field::kRows] = Screen::kRows;
  frame[spy_field::kCursorColumn] = static_cast<std::uint8_t>(screen.cursor_column());
  frame[spy_field::kCursorRow] = static_cast<std::uint8_t>(screen.cursor_row());
  frame[spy_field::kBells] = static_cast<std::uint8_t>(screen.bells());
  std::size_t at = spy_field::kCells;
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
  if (frame.size() != kSpyFrameBytes ||
      !std::equal(kFrameMagic.begin(), kFrameMagic.end(), frame.begin() + spy_field::kMagic) ||
      frame[spy_field::kVersion] != kFrameVersion ||
      frame[spy_field::kColumns] != Screen::kColumns || frame[spy_field::kRows] != Screen::kRows) {
    return false;
  }
  std::size_t at = spy_field::kCells;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      copy->SetCell(column, row, Screen::Cell{frame[at], frame[at + 1]});
      at += 2;
    }
  }
  copy->MoveTo(frame[spy_field::kCursorColumn], frame[spy_field::kCursorRow]);
  const std::uint8_t bells_rung = frame[spy_field::kBells];
  if (*bells >= 0) {
    for (auto rung = static_cast<std::uint8_t>(bells_rung - *bells); rung > 0; --rung) {
      copy->Put(7);
    }
  }
  *bells = bells_rung;
  return true;
}

}  // namespace nb

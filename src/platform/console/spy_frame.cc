#include "platform/console/spy_frame.h"

#include <algorithm>
#include <cstring>

namespace nb {
namespace {

constexpr std::array<std::uint8_t, spy_field::kMagicWidth> kFrameMagic = {'N', 'B', 'S', 'P'};
constexpr std::array<std::uint8_t, spy_field::kMagicWidth> kChangesMagic = {'N', 'B', 'S', 'C'};
constexpr std::uint8_t kFrameVersion = 1;
constexpr std::uint8_t kChangesVersion = 1;
constexpr int kCells = Screen::kColumns * Screen::kRows;

static_assert(sizeof(Screen::Cell) == 2, "rows are compared as bytes");

// The header both kinds share, as drawn in spy_frame.h.
template <typename Bytes>
void EncodeHeader(const Screen& screen, const std::array<std::uint8_t, 4>& magic,
                  std::uint8_t version, Bytes* bytes) {
  std::copy(magic.begin(), magic.end(), bytes->begin() + spy_field::kMagic);
  (*bytes)[spy_field::kVersion] = version;
  (*bytes)[spy_field::kColumns] = Screen::kColumns;
  (*bytes)[spy_field::kRows] = Screen::kRows;
  (*bytes)[spy_field::kCursorColumn] = static_cast<std::uint8_t>(screen.cursor_column());
  (*bytes)[spy_field::kCursorRow] = static_cast<std::uint8_t>(screen.cursor_row());
  (*bytes)[spy_field::kBells] = static_cast<std::uint8_t>(screen.bells());
}

bool HeaderIs(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& magic,
              std::uint8_t version) {
  return bytes.size() >= spy_field::kCells &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + spy_field::kMagic) &&
         bytes[spy_field::kVersion] == version && bytes[spy_field::kColumns] == Screen::kColumns &&
         bytes[spy_field::kRows] == Screen::kRows;
}

const Screen::Cell* ShownRow(const SpyCells& shown, int row) {
  return &shown[static_cast<std::size_t>(row - 1) * Screen::kColumns];
}

bool SameRow(const Screen::Cell* a, const Screen::Cell* b) {
  return std::memcmp(a, b, Screen::kColumns * sizeof(Screen::Cell)) == 0;
}

// The row the spy holds that `cells` is, or 0: the one `hint` rows below
// first, as a scroll moves every row of the window by the same count.
int RowHeld(const SpyCells& shown, const Screen::Cell* cells, int row, int hint) {
  const int hinted = row + hint;
  if (hint != 0 && hinted >= 1 && hinted <= Screen::kRows &&
      SameRow(cells, ShownRow(shown, hinted))) {
    return hinted;
  }
  for (int source = 1; source <= Screen::kRows; ++source) {
    if (source != row && SameRow(cells, ShownRow(shown, source))) {
      return source;
    }
  }
  return 0;
}

// The cells of the row from the first that differs from what the spy
// holds to the last.
void EncodeCells(int row, const Screen::Cell* cells, const Screen::Cell* held,
                 std::vector<std::uint8_t>* packet) {
  int first = 0;
  while (cells[first] == held[first]) {
    ++first;
  }
  int last = Screen::kColumns - 1;
  while (cells[last] == held[last]) {
    --last;
  }
  packet->insert(packet->end(), {static_cast<std::uint8_t>(row), spy_change::kCells,
                                 static_cast<std::uint8_t>(first + 1),
                                 static_cast<std::uint8_t>(last - first + 1)});
  for (int column = first; column <= last; ++column) {
    packet->push_back(cells[column].ch);
    packet->push_back(cells[column].attr);
  }
}

void ApplyWholeFrame(std::span<const std::uint8_t> frame, Screen* copy) {
  std::size_t at = spy_field::kCells;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      copy->SetCell(column, row, Screen::Cell{frame[at], frame[at + 1]});
      at += 2;
    }
  }
}

// Every change in range and the packet used up exactly, before any is made.
bool ChangesRead(std::span<const std::uint8_t> packet) {
  std::size_t at = spy_field::kCells;
  while (at < packet.size()) {
    if (packet.size() - at < 3 || packet[at] < 1 || packet[at] > Screen::kRows) {
      return false;
    }
    const std::uint8_t kind = packet[at + 1];
    if (kind == spy_change::kRowCopied) {
      if (packet[at + 2] < 1 || packet[at + 2] > Screen::kRows) {
        return false;
      }
      at += 3;
    } else if (kind == spy_change::kCells && packet.size() - at >= 4) {
      const int first = packet[at + 2];
      const int count = packet[at + 3];
      at += 4 + 2 * static_cast<std::size_t>(count);
      if (first < 1 || count < 1 || first + count - 1 > Screen::kColumns || at > packet.size()) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

void ApplyChanges(std::span<const std::uint8_t> packet, Screen* copy) {
  SpyCells held;
  CopySpyCells(*copy, &held);
  std::size_t at = spy_field::kCells;
  while (at < packet.size()) {
    const int row = packet[at];
    if (packet[at + 1] == spy_change::kRowCopied) {
      const Screen::Cell* source = ShownRow(held, packet[at + 2]);
      for (int column = 1; column <= Screen::kColumns; ++column) {
        copy->SetCell(column, row, source[column - 1]);
      }
      at += 3;
      continue;
    }
    const int first = packet[at + 2];
    const int count = packet[at + 3];
    at += 4;
    for (int column = first; column < first + count; ++column, at += 2) {
      copy->SetCell(column, row, Screen::Cell{packet[at], packet[at + 1]});
    }
  }
}

}  // namespace

std::string SpySocketName(int node) {
  return "NTRBSPY." + std::to_string(node);
}

SpyFrame EncodeSpyFrame(const Screen& screen) {
  SpyFrame frame{};
  EncodeHeader(screen, kFrameMagic, kFrameVersion, &frame);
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

void CopySpyCells(const Screen& screen, SpyCells* cells) {
  std::copy(screen.RowCells(1), screen.RowCells(1) + kCells, cells->begin());
}

std::vector<std::uint8_t> EncodeSpyChanges(const Screen& screen, const SpyCells& shown,
                                           std::uint64_t since) {
  std::vector<std::uint8_t> packet(spy_field::kCells);
  EncodeHeader(screen, kChangesMagic, kChangesVersion, &packet);
  int hint = 0;
  for (int row = 1; row <= Screen::kRows && packet.size() < kSpyFrameBytes; ++row) {
    const Screen::Cell* cells = screen.RowCells(row);
    if (screen.row_changed(row) <= since || SameRow(cells, ShownRow(shown, row))) {
      continue;
    }
    const int source = RowHeld(shown, cells, row, hint);
    if (source != 0) {
      packet.insert(packet.end(), {static_cast<std::uint8_t>(row), spy_change::kRowCopied,
                                   static_cast<std::uint8_t>(source)});
      hint = source - row;
    } else {
      EncodeCells(row, cells, ShownRow(shown, row), &packet);
    }
  }
  if (packet.size() >= kSpyFrameBytes) {
    const SpyFrame frame = EncodeSpyFrame(screen);
    return std::vector<std::uint8_t>(frame.begin(), frame.end());
  }
  return packet;
}

bool ApplySpyFrame(std::span<const std::uint8_t> frame, Screen* copy, int* bells) {
  if (frame.size() == kSpyFrameBytes && HeaderIs(frame, kFrameMagic, kFrameVersion)) {
    ApplyWholeFrame(frame, copy);
  } else if (frame.size() <= kSpyFrameBytes && HeaderIs(frame, kChangesMagic, kChangesVersion) &&
             ChangesRead(frame)) {
    ApplyChanges(frame, copy);
  } else {
    return false;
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

#include "platform/console/spy_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace nb {
namespace {

constexpr std::array<std::uint8_t, spy_field::kMagicWidth> kFrameMagic = {'N', 'B', 'S', 'P'};
constexpr std::array<std::uint8_t, spy_field::kMagicWidth> kChangesMagic = {'N', 'B', 'S', 'C'};
constexpr std::uint8_t kFrameVersion = 1;
constexpr std::uint8_t kChangesVersion = 1;
constexpr int kCells = Screen::kColumns * Screen::kRows;

static_assert(sizeof(Screen::Cell) == 2, "rows are compared as bytes");
static_assert(offsetof(Screen::Cell, ch) == 0 && offsetof(Screen::Cell, attr) == 1,
              "cells are copied into packets as they lie");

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

bool SameRow(const Screen::Cell* a, const Screen::Cell* b) {
  return std::memcmp(a, b, Screen::kColumns * sizeof(Screen::Cell)) == 0;
}

// The rows the window scrolled by since the screen's count of scrolls was
// `scrolls`, when every scroll since was of the window that scrolled last
// and left some of its rows in it: then the rows not written since are
// the ones held, moved up by as many. Else -1.
int WindowScrolledBy(const Screen& screen, std::uint64_t scrolls) {
  const std::uint64_t count = screen.scrolls() - scrolls;
  if (count == 0) {
    return 0;
  }
  const int height = screen.scrolled_bottom() - screen.scrolled_top() + 1;
  if (scrolls < screen.scroll_run_start() || count >= static_cast<std::uint64_t>(height)) {
    return -1;
  }
  return static_cast<int>(count);
}

// A change packet written into a frame's room. One that would come to a
// whole frame's length or more is given up: the frame goes instead.
class ChangeWriter {
 public:
  explicit ChangeWriter(SpyFrame* bytes) : bytes_(*bytes) {}
  bool full() const { return full_; }
  std::size_t size() const { return at_; }

  void RowCopied(int row, int source) {
    if (Room(3)) {
      Put(row);
      Put(spy_change::kRowCopied);
      Put(source);
    }
  }
  // The row's cells from the first that differs from what the spy holds
  // to the last.
  void Cells(int row, const Screen::Cell* cells, const Screen::Cell* held) {
    int first = 0;
    while (cells[first] == held[first]) {
      ++first;
    }
    int last = Screen::kColumns - 1;
    while (cells[last] == held[last]) {
      --last;
    }
    const int count = last - first + 1;
    if (!Room(4 + 2 * static_cast<std::size_t>(count))) {
      return;
    }
    Put(row);
    Put(spy_change::kCells);
    Put(first + 1);
    Put(count);
    // A cell's two bytes lie as a frame has them: character, attribute.
    std::memcpy(&bytes_[at_], cells + first, 2 * static_cast<std::size_t>(count));
    at_ += 2 * static_cast<std::size_t>(count);
  }

 private:
  bool Room(std::size_t bytes) {
    full_ = full_ || at_ + bytes >= kSpyFrameBytes;
    return !full_;
  }
  void Put(int byte) { bytes_[at_++] = static_cast<std::uint8_t>(byte); }

  SpyFrame& bytes_;
  std::size_t at_ = spy_field::kCells;
  bool full_ = false;
};

// The row the spy holds that `cells` is, or 0: the one `hint` rows below
// first, as a scroll moves every row of the window by the same count.
int RowHeld(const SpyHeld& held, const Screen::Cell* cells, int row, int hint) {
  const int hinted = row + hint;
  if (hint != 0 && hinted >= 1 && hinted <= Screen::kRows && SameRow(cells, held.Row(hinted))) {
    return hinted;
  }
  for (int source = 1; source <= Screen::kRows; ++source) {
    if (source != row && SameRow(cells, held.Row(source))) {
      return source;
    }
  }
  return 0;
}

// The changes of a screen whose scrolls the spy's rows cannot follow: each
// row changed since is looked for among the rows held, else sent as cells.
void EncodeSearchingRows(const Screen& screen, const SpyHeld& held, ChangeWriter* changes) {
  int hint = 0;
  for (int row = 1; row <= Screen::kRows && !changes->full(); ++row) {
    const Screen::Cell* cells = screen.RowCells(row);
    if (screen.row_changed(row) <= held.version() || SameRow(cells, held.Row(row))) {
      continue;
    }
    const int source = RowHeld(held, cells, row, hint);
    if (source != 0) {
      changes->RowCopied(row, source);
      hint = source - row;
    } else {
      changes->Cells(row, cells, held.Row(row));
    }
  }
}

// The changes of a screen whose window scrolled `shift` rows since: its
// rows that stayed in it move up as many, then the rows written since are
// sent as cells, against what the spy holds there after the move.
void EncodeScrolledAlong(const Screen& screen, const SpyHeld& held, int shift,
                         ChangeWriter* changes) {
  const int top = screen.scrolled_top();
  const int last_moved = screen.scrolled_bottom() - shift;
  if (shift > 0) {
    for (int row = top; row <= last_moved; ++row) {
      changes->RowCopied(row, row + shift);
    }
  }
  for (int row = 1; row <= Screen::kRows && !changes->full(); ++row) {
    if (screen.row_written(row) <= held.version()) {
      continue;
    }
    const bool moved = shift > 0 && row >= top && row <= last_moved;
    const Screen::Cell* before = held.Row(moved ? row + shift : row);
    const Screen::Cell* cells = screen.RowCells(row);
    if (!SameRow(cells, before)) {
      changes->Cells(row, cells, before);
    }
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

const Screen::Cell* HeldRow(const SpyCells& held, int row) {
  return &held[static_cast<std::size_t>(row - 1) * Screen::kColumns];
}

void SetRow(Screen* copy, int row, const Screen::Cell* cells) {
  for (int column = 1; column <= Screen::kColumns; ++column) {
    copy->SetCell(column, row, cells[column - 1]);
  }
}

// Row copies from `at` on that move rows top, top + 1, ... each up by
// the same count: a scroll of the window top..bottom.
struct ScrollRun {
  int top = 0;
  int shift = 0;
  int rows = 0;  // copies in the run; none when 0
  int bottom() const { return top + rows - 1 + shift; }
};

ScrollRun ScrollRunAt(std::span<const std::uint8_t> packet, std::size_t at) {
  ScrollRun run;
  for (; at < packet.size() && packet[at + 1] == spy_change::kRowCopied; at += 3) {
    const int row = packet[at];
    const int source = packet[at + 2];
    if (run.rows == 0 && source > row) {
      run.top = row;
      run.shift = source - row;
    } else if (run.rows == 0 || row != run.top + run.rows || source != row + run.shift) {
      break;
    }
    ++run.rows;
  }
  return run;
}

// The run done as the scroll it is, so that the spy's painter scrolls its
// terminal too instead of drawing each row again. The rows scrolled in
// take what they held before the packet, as the packet means them to.
void Scroll(const ScrollRun& run, const SpyCells& held, Screen* copy) {
  copy->SetWindow(run.top, run.bottom());
  copy->MoveTo(1, run.bottom());
  for (int line = 0; line < run.shift; ++line) {
    copy->NewLine();
  }
  for (int row = run.bottom() - run.shift + 1; row <= run.bottom(); ++row) {
    SetRow(copy, row, HeldRow(held, row));
  }
}

void ApplyChanges(std::span<const std::uint8_t> packet, Screen* copy) {
  SpyCells held;
  std::copy(copy->RowCells(1), copy->RowCells(1) + kCells, held.begin());
  // The rows this packet has changed so far, bit row - 1: a run is done as
  // a scroll only over rows still as held.
  std::uint32_t changed = 0;
  const auto rows_bits = [](int top, int bottom) {
    return ((std::uint32_t{1} << (bottom - top + 1)) - 1) << (top - 1);
  };
  std::size_t at = spy_field::kCells;
  while (at < packet.size()) {
    const int row = packet[at];
    if (packet[at + 1] == spy_change::kRowCopied) {
      const ScrollRun run = ScrollRunAt(packet, at);
      if (run.rows > 1 && (changed & rows_bits(run.top, run.bottom())) == 0) {
        Scroll(run, held, copy);
        changed |= rows_bits(run.top, run.bottom());
        at += 3 * static_cast<std::size_t>(run.rows);
        continue;
      }
      SetRow(copy, row, HeldRow(held, packet[at + 2]));
      changed |= rows_bits(row, row);
      at += 3;
      continue;
    }
    const int first = packet[at + 2];
    const int count = packet[at + 3];
    at += 4;
    for (int column = first; column < first + count; ++column, at += 2) {
      copy->SetCell(column, row, Screen::Cell{packet[at], packet[at + 1]});
    }
    changed |= rows_bits(row, row);
  }
}

}  // namespace

std::string SpySocketName(int node) {
  return "NTRBSPY." + std::to_string(node);
}

SpyHeld::SpyHeld() {
  for (std::size_t row = 0; row < slots_.size(); ++row) {
    slots_[row] = static_cast<std::uint8_t>(row);
  }
}

void SpyHeld::Take(const Screen& screen) {
  const int shift = taken_ ? WindowScrolledBy(screen, scrolls_) : -1;
  if (shift > 0) {
    // The rows scrolled out come back at the window's bottom, to be
    // written over by what the scroll brought in.
    const auto top = slots_.begin() + (screen.scrolled_top() - 1);
    std::rotate(top, top + shift, slots_.begin() + screen.scrolled_bottom());
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    const std::uint64_t mark = shift >= 0 ? screen.row_written(row) : screen.row_changed(row);
    if (!taken_ || mark > version_) {
      const Screen::Cell* cells = screen.RowCells(row);
      std::copy(cells, cells + Screen::kColumns, cells_.begin() + SlotStart(row));
    }
  }
  version_ = screen.version();
  scrolls_ = screen.scrolls();
  taken_ = true;
}

SpyFrame EncodeSpyFrame(const Screen& screen) {
  SpyFrame frame;
  EncodeSpyFrame(screen, &frame);
  return frame;
}

void EncodeSpyFrame(const Screen& screen, SpyFrame* frame) {
  EncodeHeader(screen, kFrameMagic, kFrameVersion, frame);
  // The rows lie one after another, each cell as the frame has it.
  std::memcpy(frame->data() + spy_field::kCells, screen.RowCells(1), 2 * kCells);
}

std::size_t EncodeSpyChanges(const Screen& screen, const SpyHeld& held, SpyFrame* packet) {
  EncodeHeader(screen, kChangesMagic, kChangesVersion, packet);
  ChangeWriter changes(packet);
  const int shift = WindowScrolledBy(screen, held.scrolls());
  if (shift >= 0) {
    EncodeScrolledAlong(screen, held, shift, &changes);
  } else {
    EncodeSearchingRows(screen, held, &changes);
  }
  if (changes.full()) {
    EncodeSpyFrame(screen, packet);
    return kSpyFrameBytes;
  }
  return changes.size();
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

#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace nb {

namespace {

int Clamp(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

Screen::Screen() = default;

void Screen::SetRows(int rows) {
  rows = Clamp(rows, kFewestRows, kRows);
  if (rows == rows_) {
    return;
  }
  if (window_bottom_ == rows_ || window_bottom_ > rows) {
    window_bottom_ = rows;
  }
  window_top_ = std::min(window_top_, window_bottom_);
  row_ = std::min(row_, rows);
  for (int row = rows + 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!(CellAt(column, row) == Cell{})) {
        CellAt(column, row) = Cell{};
        MarkChanged(row);
      }
    }
  }
  rows_ = rows;
  ++version_;
}

void Screen::SetWindow(int top, int bottom) {
  window_top_ = Clamp(top, 1, rows_);
  window_bottom_ = Clamp(bottom, window_top_, rows_);
  column_ = 1;
  row_ = window_top_;
  ++version_;
}

void Screen::MoveTo(int column, int row) {
  column_ = Clamp(column, 1, kColumns);
  row_ = Clamp(row, 1, rows_);
  ++version_;
}

void Screen::SetCell(int column, int row, Cell cell) {
  // The range test must come before CellAt, which clamps and would hand back an edge cell. An
  // equal cell leaves the version alone, so copying an unchanged screen causes no repaint.
  if (column < 1 || column > kColumns || row < 1 || row > kRows || CellAt(column, row) == cell) {
    return;
  }
  CellAt(column, row) = cell;
  MarkChanged(row);
  ++version_;
}

void Screen::Put(std::uint8_t ch) {
  switch (ch) {
    case 7:
      ++bells_;
      break;
    case 8:
      // The BIOS teletype moves left without erasing and stops at column 1.
      if (column_ > 1) {
        --column_;
      }
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      column_ = 1;
      break;
    default:
      // The cursor is always on the screen: no clamping needed.
      cells_[static_cast<std::size_t>((row_ - 1) * kColumns + column_ - 1)] = Cell{ch, attr_};
      MarkChanged(row_);
      if (++column_ > kColumns) {
        column_ = 1;
        LineFeed();
      }
      break;
  }
  ++version_;
}

namespace {

// The bytes Put moves the cursor for (or rings), not drawn.
bool IsTeletypeControl(std::uint8_t ch) {
  return ch == 7 || ch == 8 || ch == 10 || ch == 13;
}

}  // namespace

// As Put for each byte, but a run of drawn bytes on one row is one change:
// one row mark and one version.
void Screen::Write(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsTeletypeControl(static_cast<std::uint8_t>(text[i]))) {
      Put(static_cast<std::uint8_t>(text[i++]));
      continue;
    }
    Cell* const row = &cells_[static_cast<std::size_t>((row_ - 1) * kColumns)];
    MarkChanged(row_);
    while (i < text.size() && column_ <= kColumns &&
           !IsTeletypeControl(static_cast<std::uint8_t>(text[i]))) {
      row[column_++ - 1] = Cell{static_cast<std::uint8_t>(text[i++]), attr_};
    }
    if (column_ > kColumns) {
      column_ = 1;
      LineFeed();
    }
    ++version_;
  }
}

void Screen::NewLine() {
  Put(13);
  Put(10);
}

void Screen::ClearWindow() {
  for (int row = window_top_; row <= window_bottom_; ++row) {
    BlankRow(row, 1);
  }
  column_ = 1;
  row_ = window_top_;
  ++version_;
}

void Screen::ClearToEndOfLine() {
  BlankRow(row_, column_);
  ++version_;
}

const Screen::Cell& Screen::At(int column, int row) const {
  return cells_[Index(column, row)];
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(At(column, row).ch));
  }
  return text;
}

void Screen::LineFeed() {
  // Only the window's bottom row scrolls; a cursor placed below the window
  // moves down to the last row shown and stays there.
  if (row_ == window_bottom_) {
    ScrollWindowUp();
  } else if (row_ < rows_) {
    ++row_;
  }
}

void Screen::ScrollWindowUp() {
  if (scrolls_ > 0 && (scrolled_top_ != window_top_ || scrolled_bottom_ != window_bottom_)) {
    scroll_run_start_ = scrolls_;
  }
  ++scrolls_;
  scrolled_top_ = window_top_;
  scrolled_bottom_ = window_bottom_;
  // The window's rows are contiguous: one copy takes them all up a row.
  const auto below_top = cells_.begin() + static_cast<std::ptrdiff_t>(Index(1, window_top_ + 1));
  const auto past_bottom =
      cells_.begin() + static_cast<std::ptrdiff_t>(Index(kColumns, window_bottom_) + 1);
  std::copy(below_top, past_bottom,
            cells_.begin() + static_cast<std::ptrdiff_t>(Index(1, window_top_)));
  for (std::size_t row = RowIndex(window_top_); row < RowIndex(window_bottom_); ++row) {
    row_changed_[row] = version_ + 1;
    row_written_[row] = row_written_[row + 1];
  }
  BlankRow(window_bottom_, 1);
}

void Screen::BlankRow(int row, int from_column) {
  MarkChanged(row);
  if (from_column > kColumns) {
    return;
  }
  // Four cells a copy: a row is blanked at every scroll and erased line.
  const Cell blank{' ', attr_};
  const std::array<Cell, 4> blanks{blank, blank, blank, blank};
  Cell* const cells = &cells_[Index(from_column, row)];
  const int n = kColumns - std::max(from_column, 1) + 1;
  int at = 0;
  for (; at + 4 <= n; at += 4) {
    std::memcpy(cells + at, blanks.data(), sizeof blanks);
  }
  for (; at < n; ++at) {
    cells[at] = blank;
  }
}

Screen::Cell& Screen::CellAt(int column, int row) {
  return cells_[Index(column, row)];
}

std::size_t Screen::Index(int column, int row) {
  // Row 2, column 5 gives 1 * 80 + 4 = 84.
  return static_cast<std::size_t>((Clamp(row, 1, kRows) - 1) * kColumns +
                                  (Clamp(column, 1, kColumns) - 1));
}

std::size_t Screen::RowIndex(int row) {
  return static_cast<std::size_t>(Clamp(row, 1, kRows) - 1);
}

}  // namespace nb

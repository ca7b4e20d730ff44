// The local 80 by 25 text screen, held in memory. It is the truth about
// what the sysop sees: console targets paint it, tests read it cell by cell.
//
// Rows and columns are 1-based screen coordinates. The window limits
// scrolling, clearing and line ends to a band of rows; cursor placement is
// absolute. A console on a 24-row terminal shows one row fewer: the rows
// below those shown are kept blank, and the window and the cursor stay
// within the shown rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nb {

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  // The fewest rows a console shows the screen on.
  static constexpr int kFewestRows = 24;

  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  Screen();

  // The rows shown, kFewestRows to kRows (clamped). A window that reached
  // the last shown row reaches the new last one; rows no longer shown are
  // blanked, and the window and the cursor are moved up into the shown rows.
  void SetRows(int rows);
  int rows() const { return rows_; }

  // Window rows top..bottom (clamped to the shown rows); the cursor moves
  // to the window's top left.
  void SetWindow(int top, int bottom);
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }

  void SetAttribute(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t attribute() const { return attr_; }

  // Clamped to the shown rows; the cursor may stand outside the window.
  void MoveTo(int column, int row);
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }

  // Writes one byte as the PC BIOS teletype does: 7 rings the bell, 8 moves
  // left, 10 goes down (scrolling the window at its bottom), 13 returns to
  // column 1; any other byte is drawn in the current attribute and the
  // cursor advances, wrapping at column 80.
  void Put(std::uint8_t ch);
  void Write(std::string_view text);
  // Carriage return and line feed.
  void NewLine();
  // Blanks the window in the current attribute; cursor to its top left.
  void ClearWindow();
  // Blanks from the cursor to column 80 of its row.
  void ClearToEndOfLine();

  // Sets one cell as it is, without moving the cursor: for a copy of
  // another screen. Outside the screen, nothing.
  void SetCell(int column, int row, Cell cell);

  // A cell; coordinates outside the screen read its nearest edge cell.
  const Cell& At(int column, int row) const;
  // The 80 cells of one row (1 to 25), for painters that compare rows.
  const Cell* RowCells(int row) const { return &cells_[Index(1, row)]; }
  // The characters of one row, 80 of them.
  std::string RowText(int row) const;

  // Counts bells so targets can sound them and tests can see them.
  int bells() const { return bells_; }
  // Each change bumps the version so painters can skip idle refreshes.
  std::uint64_t version() const { return version_; }
  // The version with which a row's cells last changed (1 to 25): a painter
  // that painted version v need not look at a row whose mark is v or less.
  std::uint64_t row_changed(int row) const { return row_changed_[RowIndex(row)]; }
  // The same, but a scroll carries each row's mark up with its cells: a
  // painter that scrolled its copy of the window as the screen did need
  // only compare the rows written since (the new bottom row among them).
  std::uint64_t row_written(int row) const { return row_written_[RowIndex(row)]; }
  // Counts the window's scrolls, and the window of the last one, so that a
  // painter can scroll the terminal too instead of drawing every row again.
  std::uint64_t scrolls() const { return scrolls_; }
  int scrolled_top() const { return scrolled_top_; }
  int scrolled_bottom() const { return scrolled_bottom_; }
  // The scroll count at which the window of the scrolls last changed: all
  // scrolls past it were of the window scrolled_top..scrolled_bottom.
  std::uint64_t scroll_run_start() const { return scroll_run_start_; }

 private:
  void LineFeed();
  void ScrollWindowUp();
  void BlankRow(int row, int from_column);
  Cell& CellAt(int column, int row);
  // Marks a row as changed by the change under way, whose version is the next.
  void MarkChanged(int row) {
    row_changed_[RowIndex(row)] = row_written_[RowIndex(row)] = version_ + 1;
  }
  // Coordinates outside the screen are clamped to its edge.
  static std::size_t Index(int column, int row);
  static std::size_t RowIndex(int row);

  std::array<Cell, kColumns * kRows> cells_{};
  std::array<std::uint64_t, kRows> row_changed_{};
  std::array<std::uint64_t, kRows> row_written_{};
  int rows_ = kRows;
  int window_top_ = 1;
  int window_bottom_ = kRows;
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attr_ = 0x07;
  int bells_ = 0;
  std::uint64_t version_ = 0;
  std::uint64_t scrolls_ = 0;
  std::uint64_t scroll_run_start_ = 0;
  int scrolled_top_ = 1;
  int scrolled_bottom_ = kRows;
};

}  // namespace nb

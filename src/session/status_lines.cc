#include "session/status_lines.h"

#include <algorithm>

#include "platform/screen.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr unsigned char kStatusAttribute = 0x1F;
constexpr unsigned char kClearedAttribute = 0x07;

// Inserts text before character position (1-based), as a string insert
// does: a position past the end appends.
void InsertAt(std::string& line, int position, const std::string& text) {
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(position - 1), line.size());
  line.insert(at, text);
}

}  // namespace

std::string BuildStatusLine(int type, const StatusFacts& f) {
  std::string line(StatusLines::kWidth, ' ');
  if (type == 1) {
    InsertAt(line, 2,
             CutText(f.realName, 14) + " [" + CutText(CapitalizeWords(f.userName), 10) + "], " +
                 CutText(f.location, 18));
    InsertAt(line, f.errorCorrecting ? 44 : 48,
             " (" + f.speed + (f.errorCorrecting ? "/MNP 8N1)" : " 8N1)"));
    InsertAt(line, 61, "Natterby v1.01 Pro");
  } else {
    InsertAt(line, 2, "Phone: " + f.phone);
    InsertAt(line, 25, "Age: " + NumberText(f.age));
    InsertAt(line, 33, "Node: " + NumberText(f.node));
    InsertAt(line, 43, "Sec: " + f.security + (f.isSysop ? "*" : ""));
    InsertAt(line, 57, "Time: " + f.timeLeft);
  }
  return CutText(line, StatusLines::kWidth);
}

StatusLines::StatusLines(Screen& screen) : screen_(screen), laid_out_rows_(screen.rows()) {}

void StatusLines::Store(const std::string& line1, const std::string& line2) {
  lines_[0] = CutText(PadRight(line1, kWidth, ' '), kWidth);
  lines_[1] = CutText(PadRight(line2, kWidth, ' '), kWidth);
}

void StatusLines::Set(const std::string& line1, const std::string& line2) {
  Store(line1, line2);
  laid_out_rows_ = screen_.rows();
  screen_.SetWindow(1, chat_bottom());
  on_ = true;
}

void StatusLines::Update(const std::string& line1, const std::string& line2) {
  // The window stays as it is: setting it again would send the cursor home
  // in the middle of the chat.
  Store(line1, line2);
  Draw();
}

void StatusLines::Paint(const std::string& line1, const std::string& line2,
                        unsigned char attribute) {
  const int from1 = FirstChange(first_row(), line1, attribute);
  const int from2 = FirstChange(first_row() + 1, line2, attribute);
  if (from1 < 0 && from2 < 0) {
    return;  // as shown: the screen is not touched
  }
  const unsigned char saved_attribute = screen_.attribute();
  const int column = screen_.cursor_column();
  const int row = screen_.cursor_row();
  const int top = screen_.window_top();
  const int bottom = screen_.window_bottom();
  screen_.SetWindow(1, Screen::kRows);
  screen_.SetAttribute(attribute);
  // 79 characters each, so that writing the last row does not scroll.
  PaintFrom(first_row(), line1, from1);
  PaintFrom(first_row() + 1, line2, from2);
  screen_.SetWindow(top, bottom);
  screen_.SetAttribute(saved_attribute);
  screen_.MoveTo(column, row);
}

// The index of the first character of `line` that the row does not show
// in `attribute` yet; -1 when it shows all of them. The screen is asked,
// not the line last drawn: the split screen's notices share the row.
int StatusLines::FirstChange(int row, const std::string& line, unsigned char attribute) const {
  // The lines are at most kWidth characters: all within the row's cells.
  const Screen::Cell* const cells = screen_.RowCells(row);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const Screen::Cell& cell = cells[i];
    if (cell.ch != static_cast<unsigned char>(line[i]) || cell.attr != attribute) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Writes the line from `from` to its last character that differs.
void StatusLines::PaintFrom(int row, const std::string& line, int from) {
  if (from < 0) {
    return;
  }
  const Screen::Cell* const cells = screen_.RowCells(row);
  std::size_t to = line.size();
  while (to > static_cast<std::size_t>(from) + 1 &&
         cells[to - 1].ch == static_cast<unsigned char>(line[to - 1]) &&
         cells[to - 1].attr == screen_.attribute()) {
    --to;
  }
  screen_.MoveTo(from + 1, row);
  screen_.Write(std::string_view(line).substr(static_cast<std::size_t>(from), to - from));
}

// One row fewer takes the chat's bottom row along with the cursor (the
// window scrolls up once when the cursor was there); one row more gives
// the chat window a blank row. The lines are then drawn on the new rows.
void StatusLines::FollowScreenRows() {
  const int rows = screen_.rows();
  if (rows == laid_out_rows_) {
    return;
  }
  if (!on_) {
    laid_out_rows_ = rows;
    return;
  }
  const unsigned char saved_attribute = screen_.attribute();
  const int column = screen_.cursor_column();
  int row = screen_.cursor_row();
  const int top = screen_.window_top();
  const int old_bottom = chat_bottom();
  laid_out_rows_ = rows;
  screen_.SetAttribute(kClearedAttribute);
  if (chat_bottom() < old_bottom) {
    screen_.SetWindow(1, old_bottom);
    for (; row > chat_bottom(); --row) {
      screen_.MoveTo(1, old_bottom);
      screen_.Put('\n');
    }
  } else {
    for (int blank = old_bottom + 1; blank <= chat_bottom(); ++blank) {
      screen_.MoveTo(1, blank);
      screen_.ClearToEndOfLine();
    }
  }
  screen_.SetWindow(std::min(top, chat_bottom()), chat_bottom());
  screen_.SetAttribute(saved_attribute);
  screen_.MoveTo(column, std::min(row, chat_bottom()));
}

void StatusLines::Draw() {
  FollowScreenRows();
  if (on_) {
    Paint(lines_[0], lines_[1], kStatusAttribute);
  }
}

void StatusLines::ClearLocalScreen() {
  FollowScreenRows();
  screen_.SetWindow(1, Screen::kRows);
  screen_.ClearWindow();
  screen_.SetWindow(1, on_ ? chat_bottom() : Screen::kRows);
  Draw();
}

void StatusLines::Clear() {
  FollowScreenRows();
  if (on_) {
    const std::string blank(kWidth, ' ');
    Paint(blank, blank, kClearedAttribute);
  }
}

}  // namespace nb

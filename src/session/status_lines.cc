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

StatusLines::StatusLines(Screen& screen) : screen_(screen) {}

void StatusLines::Store(const std::string& line1, const std::string& line2) {
  lines_[0] = CutText(PadRight(line1, kWidth, ' '), kWidth);
  lines_[1] = CutText(PadRight(line2, kWidth, ' '), kWidth);
}

void StatusLines::Set(const std::string& line1, const std::string& line2) {
  Store(line1, line2);
  screen_.SetWindow(1, kChatBottom);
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
  const unsigned char saved_attribute = screen_.attribute();
  const int column = screen_.cursor_column();
  const int row = screen_.cursor_row();
  const int top = screen_.window_top();
  const int bottom = screen_.window_bottom();
  screen_.SetWindow(1, Screen::kRows);
  screen_.SetAttribute(attribute);
  // 79 characters each, so that writing the last row does not scroll.
  screen_.MoveTo(1, 24);
  screen_.Write(line1);
  screen_.MoveTo(1, 25);
  screen_.Write(line2);
  screen_.SetWindow(top, bottom);
  screen_.SetAttribute(saved_attribute);
  screen_.MoveTo(column, row);
}

void StatusLines::Draw() {
  if (on_) {
    Paint(lines_[0], lines_[1], kStatusAttribute);
  }
}

void StatusLines::ClearLocalScreen() {
  screen_.SetWindow(1, Screen::kRows);
  screen_.ClearWindow();
  screen_.SetWindow(1, on_ ? kChatBottom : Screen::kRows);
  Draw();
}

void StatusLines::Clear() {
  if (on_) {
    const std::string blank(kWidth, ' ');
    Paint(blank, blank, kClearedAttribute);
  }
}

}  // namespace nb

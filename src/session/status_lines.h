// The sysop's two status lines on the last two rows of the local screen
// (24 and 25, or 23 and 24 on a console of 24 rows), and the chat window
// above them. The caller never sees them.
#pragma once

#include <array>
#include <string>

namespace nb {

class Screen;

// What the two lines show about the caller.
struct StatusFacts {
  std::string realName;
  std::string userName;
  std::string location;  // DOOR.SYS line 11
  std::string speed;     // DOOR.SYS line 2
  bool errorCorrecting = false;
  std::string phone;  // DOOR.SYS line 12
  int age = 0;
  int node = 0;
  std::string security;  // DOOR.SYS line 15 as written
  bool isSysop = false;
  std::string timeLeft;  // TimeLeftText of the caller's end of session
};

// Line 1 or 2, 79 characters: the pieces are inserted into 79 blanks at
// fixed positions, each insertion pushing what follows to the right.
std::string BuildStatusLine(int type, const StatusFacts& facts);

class StatusLines {
 public:
  static constexpr int kWidth = 79;

  explicit StatusLines(Screen& screen);

  // Stores both lines and switches them on; the chat window becomes the
  // rows above them (1 to 23 on 25 rows). Draws nothing.
  void Set(const std::string& line1, const std::string& line2);
  // Stores and draws.
  void Update(const std::string& line1, const std::string& line2);
  // Draws them where the screen's rows put them now: after the console
  // was resized, they move and the chat window follows.
  void Draw();
  // Clears the whole screen, restores the chat window and redraws.
  void ClearLocalScreen();
  // Blanks the two rows in light grey at the normal end.
  void Clear();

  bool on() const { return on_; }
  const std::string& line(int n) const { return lines_[n == 2 ? 1 : 0]; }

 private:
  void Store(const std::string& line1, const std::string& line2);
  // The first status row and the chat window's bottom for the rows laid out.
  int first_row() const { return laid_out_rows_ - 1; }
  int chat_bottom() const { return laid_out_rows_ - 2; }
  // Moves the lines and the chat window to the screen's rows, if they changed.
  void FollowScreenRows();
  // Writes only the characters the rows do not show already.
  void Paint(const std::string& line1, const std::string& line2, unsigned char attribute);
  int FirstChange(int row, const std::string& line, unsigned char attribute) const;
  void PaintFrom(int row, const std::string& line, int from);

  Screen& screen_;
  std::array<std::string, 2> lines_{"Nothing.", "Nothing."};
  bool on_ = false;
  int laid_out_rows_;
};

}  // namespace nb

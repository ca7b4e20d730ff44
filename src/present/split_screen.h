// The split screen of a node channel: a window per member, each showing
// what its node types. For now only the caller's own window exists, as a
// plain line on the ordinary screen; the other members' windows, their
// layout and the stream display are still to come.
#pragma once

#include <string>

namespace nb {

class Terminal;

class SplitScreen {
 public:
  explicit SplitScreen(Terminal& terminal) : terminal_(terminal) {}

  // The members changed: lays the windows out again.
  void SplitScreenReset();
  // Window 1 is the caller's own.
  void WindowPutChar(int window, char ch);
  void WindowBackspace(int window);
  void WindowNewLine(int window);
  // The text of the window's current line.
  const std::string& CurrentLine(int window) const;

 private:
  Terminal& terminal_;
  std::string own_line_;
  std::string none_;
};

}  // namespace nb

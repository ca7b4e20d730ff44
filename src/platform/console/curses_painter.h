// Paints the in-memory screen on a terminal with the escape sequences its
// terminfo entry gives: PC attributes as terminal colours, CP437 bytes as
// their Unicode glyphs (UTF-8), the cursor where the screen has it, and a
// beep for each refresh that saw new bells. It keeps its own copy of what
// the terminal shows and writes only the cells that changed, in one write;
// when the screen's window scrolled, the terminal's rows are scrolled too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen.h"

namespace nb {

class CursesPainter {
 public:
  // Takes over the terminal on out_fd (it stays the caller's; the console
  // reads the keys itself). On failure returns null and says why in
  // *problem.
  static std::unique_ptr<CursesPainter> Start(int out_fd, std::string* problem);
  ~CursesPainter();
  CursesPainter(const CursesPainter&) = delete;
  CursesPainter& operator=(const CursesPainter&) = delete;

  // Paints the cells that changed since the last call; does nothing when
  // the screen's version and bell count are unchanged. After the terminal
  // was resized (SIGWINCH) or a repaint was asked for, clears the terminal
  // and paints every cell.
  void Paint(const Screen& screen);
  // The screen's rows this terminal shows: kRows, or kFewestRows when it
  // has only those (a smaller one is told it is too small).
  int ShownRows();
  // The next Paint draws everything again (Ctrl-L on the local keyboard).
  void RequestRepaint();

 private:
  struct Impl;
  explicit CursesPainter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// How a PC attribute is shown: the ANSI colour numbers of its foreground
// and background and whether brightness comes from the bold attribute.
// Backgrounds 8 to 15 show as their low three bits, as the caller's ANSI
// colours do; PC blink is not shown.
struct TerminalColour {
  int foreground = 0;
  int background = 0;
  bool bold = false;
};
TerminalColour TerminalColourOf(std::uint8_t attr, bool sixteen_colours);

}  // namespace nb

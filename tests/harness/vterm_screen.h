// A terminal emulator screen that the end-to-end tests read back: every byte
// a program writes to its console goes through libvterm into an 80 by 25
// UTF-8 screen, which tests query by row and cell.
//
// Rows and columns are 1-based, as on the program's own screen.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace nbtest {

// Colour of a cell as the terminal was told it: a palette index 0..255, or
// one of these.
inline constexpr int kDefaultColour = -1;  // the terminal's default (SGR 39 / 49)
inline constexpr int kDirectColour = -2;   // a 24-bit colour (SGR 38;2 / 48;2)

struct CellInfo {
  std::string glyph;  // UTF-8; a blank cell reads " "
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The PC text attribute (background in the high four bits, foreground in the
// low four) that a terminal cell shows: ANSI colours 0..7 are put back in PC
// order, a bright foreground comes from palette 8..15 or from bold, a bright
// background (the PC's blink bit) from palette 8..15 or blink, reverse swaps
// the two, and the defaults count as light grey on black. Returns -1 when
// the cell uses colours a PC screen cannot have (palette 16 and up, 24-bit).
int PcAttribute(const CellInfo& cell);

// How many times `what` stands in `text`, overlapping ones too.
int CountOf(std::string_view text, std::string_view what);

class VtermScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // `reply` receives what the terminal itself sends back (answers to
  // device-status and attribute queries).
  explicit VtermScreen(std::function<void(std::string_view)> reply = nullptr);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Feeds program output into the terminal.
  void Feed(std::string_view bytes);

  // All 80 columns of a row, blank cells as spaces.
  std::string RowText(int row) const;
  // The 25 rows with trailing blanks removed, joined by '\n'.
  std::string ScreenText() const;
  // True when `text` stands on the screen, within a row or, for a text with
  // '\n', across the ends of rows as ScreenText shows them.
  bool Contains(std::string_view text) const;
  // The first row (1 to 25) that holds `text`; 0 when none does.
  int RowOf(std::string_view text) const;
  // How many times `text` stands on the screen, as ScreenText shows it.
  int CountOf(std::string_view text) const;

  CellInfo Cell(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  int bells() const { return bells_; }

  // The screen framed with row numbers and the cursor position, for failure
  // messages.
  std::string Dump() const;

 private:
  static int OnBell(void* user);
  static void OnOutput(const char* bytes, std::size_t length, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> reply_;
  int bells_ = 0;
  // The first bytes of a character whose rest has not come yet.
  std::string unfinished_;
};

}  // namespace nbtest

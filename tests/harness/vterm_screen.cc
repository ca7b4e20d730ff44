#include "harness/vterm_screen.h"

#include <vterm.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace nbtest {
namespace {

// Encodes one code point in one to four bytes: U+2588 takes the three-byte branch and becomes E2
// 96 88.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The default flag is tested first because libvterm keeps it beside the colour's type; a default
// colour would otherwise pass for an indexed or direct one.
int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    return colour.indexed.idx;
  }
  return kDirectColour;
}

// A cell's text as UTF-8; the right half of a double-width glyph carries no
// character of its own and reads as a blank.
void AppendGlyph(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
    out += ' ';
    return;
  }
  // A base character may be followed by combining marks; a zero ends the list unless it is full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(out, cell.chars[i]);
  }
}

std::string TrimRight(std::string text) {
  // On an all-blank text the search gives npos, and npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// ANSI colour order (red = 1, blue = 4) to PC order (blue = 1, red = 4); the
// mapping is its own inverse.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A PC colour 0..15 from a palette index; `bright` adds 8 to colours 0..7.
int PcColour(int index, int fallback, bool bright) {
  if (index == kDefaultColour) {
    index = fallback;
  }
  if (index < 0 || index > 15) {
    return -1;
  }
  // Index 12 splits into 4 and the bright bit 8; 4 maps to 1, giving PC colour 9.
  int pc = kAnsiToPc[index & 7] | (index & 8);
  return bright ? pc | 8 : pc;
}

}  // namespace

int PcAttribute(const CellInfo& cell) {
  // The swap comes before the attributes are applied, so bold brightens whichever colour ends up
  // as text and blink the one behind it.
  int foreground = cell.reverse ? cell.background : cell.foreground;
  int background = cell.reverse ? cell.foreground : cell.background;
  // Reversed defaults swap too: the default background becomes the text.
  int fg = PcColour(foreground, cell.reverse ? 0 : 7, cell.bold);
  int bg = PcColour(background, cell.reverse ? 7 : 0, cell.blink);
  if (fg < 0 || bg < 0) {
    return -1;
  }
  // Bold ANSI 3 on ANSI 4 gives 14 on 1, or 0x1E; a reversed cell in default colours gives 0x70.
  return bg << 4 | fg;
}

VtermScreen::VtermScreen(std::function<void(std::string_view)> reply) : reply_(std::move(reply)) {
  vt_ = vterm_new(kRows, kColumns);
  if (vt_ == nullptr) {
    throw std::runtime_error("vterm_new failed");
  }
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer for both callbacks, so the object must stay at one address while
  // vt_ lives.
  vterm_output_set_callback(vt_, &VtermScreen::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // The alternate screen stays off: a full-screen program's last picture then
  // remains readable after it has ended, as on a console without one.
  vterm_screen_enable_altscreen(screen_, 0);
  // Static because libvterm stores the table's address and does not copy the table.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};  // all others unset
    c.bell = &VtermScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // libvterm requires a reset before the screen is first used.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  // Frees screen_ as well, which belongs to vt_.
  vterm_free(vt_);
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character that is not
// whole yet.
std::size_t UnfinishedTail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) {
      continue;  // a continuation: its lead byte comes before it
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return back < length ? back : 0;
  }
  return 0;
}

}  // namespace

void VtermScreen::Feed(std::string_view bytes) {
  // A read of the line ends anywhere, and libvterm shows a character split
  // between two writes as U+FFFD when text came before it in the first one:
  // the start of an unfinished character waits for the rest.
  std::string whole = std::move(unfinished_);
  whole.append(bytes);
  const std::size_t keep = UnfinishedTail(whole);
  unfinished_ = whole.substr(whole.size() - keep);
  whole.resize(whole.size() - keep);
  vterm_input_write(vt_, whole.data(), whole.size());
  vterm_screen_flush_damage(screen_);
}

CellInfo VtermScreen::Cell(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(column) +
                            " is off the 80x25 screen");
  }
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  CellInfo info;
  AppendGlyph(info.glyph, cell);
  info.foreground = ColourIndex(cell.fg, true);
  info.background = ColourIndex(cell.bg, false);
  info.bold = cell.attrs.bold;
  info.blink = cell.attrs.blink;
  info.reverse = cell.attrs.reverse;
  return info;
}

// Keeps trailing blanks but leaves out the right half of a wide glyph, so text after such a glyph
// stays adjacent for searches. An offset in the result is therefore not a column.
std::string VtermScreen::RowText(int row) const {
  if (row < 1 || row > kRows) {
    throw std::out_of_range("row " + std::to_string(row) + " is off the 80x25 screen");
  }
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
      continue;  // covered by the wide glyph to its left
    }
    AppendGlyph(text, cell);
  }
  return text;
}

std::string VtermScreen::ScreenText() const {
  std::string text;
  text.reserve(kRows * (kColumns + 1));
  for (int row = 1; row <= kRows; ++row) {
    if (row > 1) {
      text += '\n';
    }
    text += TrimRight(RowText(row));
  }
  return text;
}

// Overlapping matches count, as the search resumes one byte further on: "aa" occurs twice in
// "aaa".
int CountOf(std::string_view text, std::string_view what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Gives the topmost match, or 0, which is no valid row. Rows are searched untrimmed, so trailing
// blanks can match here, unlike in Contains.
int VtermScreen::RowOf(std::string_view text) const {
  for (int row = 1; row <= kRows; ++row) {
    if (RowText(row).find(text) != std::string::npos) {
      return row;
    }
  }
  return 0;
}

int VtermScreen::CountOf(std::string_view text) const {
  return nbtest::CountOf(ScreenText(), text);
}

// Text with a newline is matched across trimmed rows. In both cases blanks at the end of a row are
// gone, so a prompt awaited with its trailing space is not found when nothing follows it.
bool VtermScreen::Contains(std::string_view text) const {
  if (text.find('\n') != std::string_view::npos) {
    return ScreenText().find(text) != std::string::npos;
  }
  // Within one row, then: from the bottom up, where new text mostly is.
  for (int row = kRows; row >= 1; --row) {
    if (TrimRight(RowText(row)).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string VtermScreen::Dump() const {
  std::ostringstream out;
  const std::string rule = "   +" + std::string(kColumns, '-') + "+\n";
  out << rule;
  // Rows stay untrimmed so that the right edge of the frame lines up.
  for (int row = 1; row <= kRows; ++row) {
    out << (row < 10 ? "  " : " ") << row << '|' << RowText(row) << "|\n";
  }
  out << rule << "   cursor at row " << cursor_row() << ", column " << cursor_column() << '\n';
  return out.str();
}

int VtermScreen::OnBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  // Nonzero tells libvterm the bell was handled.
  return 1;
}

void VtermScreen::OnOutput(const char* bytes, std::size_t length, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  // Without a reply function the terminal's answers are dropped.
  if (self->reply_) {
    self->reply_(std::string_view(bytes, length));
  }
}

}  // namespace nbtest

#include "platform/console/curses_painter.h"

#include <curses.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/terminal_guard.h"
#include "platform/cp437.h"

// The terminfo header defines these as macros; nothing below wants them.
#undef lines
#undef columns

namespace nb {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell the terminal may show anything in: never equal to a real one.
constexpr Screen::Cell kUnknown{0, 0xFF};

// Whether n cells are alike: cells have no padding, so their bytes say.
static_assert(sizeof(Screen::Cell) == 2);
bool SameCells(const Screen::Cell* a, const Screen::Cell* b, int n) {
  return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(Screen::Cell)) == 0;
}

// Set by SIGWINCH; a signal handler reaches only static storage. The next
// paint takes it and draws the whole screen again at the new size.
volatile sig_atomic_t g_resized = 0;

void OnResize(int) {
  g_resized = 1;
}

// Takes SIGWINCH when nobody else has; false otherwise.
bool WatchResizes(struct sigaction* previous) {
  struct sigaction current {};
  sigaction(SIGWINCH, nullptr, &current);
  if (current.sa_handler != SIG_DFL) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGWINCH, &action, previous) == 0;
}

// Drops terminfo's padding marks ("$<5>", "$<2*/>"): tputs would turn them
// into delays, which no terminal of today needs; written out they are text.
std::string WithoutPadding(std::string_view sequence) {
  std::string out;
  std::size_t at = 0;
  while (at < sequence.size()) {
    if (sequence.compare(at, 2, "$<") == 0) {
      const std::size_t end = sequence.find('>', at + 2);
      if (end != std::string_view::npos &&
          sequence.substr(at + 2, end - at - 2).find_first_not_of("0123456789.*/") ==
              std::string_view::npos) {
        at = end + 1;
        continue;
      }
    }
    out.push_back(sequence[at++]);
  }
  return out;
}

// A terminal type this host's terminfo has, for a sysop whose own type it
// lacks (a new terminal's entry is often not installed where the door runs).
std::string WorkingTypeHint(int out_fd) {
  TERMINAL* const before = cur_term;
  std::string hint;
  for (const char* type : {"xterm-256color", "xterm", "vt100"}) {
    int error = 0;
    if (setupterm(type, out_fd, &error) == OK) {
      del_curterm(cur_term);
      hint = std::string("; TERM=") + type + " works here";
      break;
    }
  }
  set_curterm(before);
  return hint;
}

// A string capability of the terminal set up last, by term.h's name for
// its slot: tigetstr would find the slot by comparing its short name with
// every name terminfo has, some 2,000 instructions each.
std::string Capability(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
    return std::string();
  }
  return WithoutPadding(value);
}

}  // namespace

TerminalColour TerminalColourOf(std::uint8_t attr, bool sixteen_colours) {
  TerminalColour colour;
  const int fg = attr & 0x0F;
  colour.foreground = kAnsiColour[fg & 7];
  colour.background = kAnsiColour[(attr >> 4) & 7];
  if (fg & 8) {
    if (sixteen_colours) {
      colour.foreground += 8;
    } else {
      colour.bold = true;
    }
  }
  return colour;
}

// The terminal's escape sequences, read once from terminfo.
struct Sequences {
  std::string move;        // cup
  std::string clear;       // clear
  std::string normal;      // sgr0
  std::string bold;        // bold
  std::string reverse;     // rev
  std::string foreground;  // setaf
  std::string background;  // setab
  std::string region;      // csr
  std::string index;       // ind
  std::string beep;        // bel
  std::string enter;       // smcup
  std::string leave;       // rmcup
  std::string show_cursor;
  std::string erase_line;        // el, when it erases in the current background (bce)
  bool wraps_at_margin = false;  // am without xenl: the last cell scrolls
  bool ansi_move = false;        // cup is ESC [ row ; column H, formatted here
};

// Appends a number in decimal.
void AppendNumber(int value, std::string* out) {
  // Rows and columns: one or two digits, a few times each paint.
  if (value >= 0 && value < 100) {
    if (value >= 10) {
      out->push_back(static_cast<char>('0' + value / 10));
    }
    out->push_back(static_cast<char>('0' + value % 10));
    return;
  }
  char digits[12];
  int n = 0;
  unsigned rest = static_cast<unsigned>(value < 0 ? 0 : value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (n > 0) {
    out->push_back(digits[--n]);
  }
}

struct CursesPainter::Impl {
  int out_fd = -1;
  struct termios modes {};
  bool modes_changed = false;
  bool took_over = false;  // Start finished: the terminal shows the painting
  TERMINAL* terminal = nullptr;
  Sequences seq;
  bool colours = false;
  bool sixteen = false;
  int rows = Screen::kRows;
  int columns = Screen::kColumns;
  bool resize_handler = false;
  struct sigaction previous_resize {};
  bool painted_once = false;
  std::uint64_t painted_version = 0;
  std::uint64_t painted_scrolls = 0;
  int painted_bells = 0;
  std::array<Screen::Cell, Screen::kColumns * Screen::kRows> shown{};
  // Where the terminal's cursor is, and its attribute; -1: not known.
  int at_row = -1;
  int at_column = -1;
  int drawn_attr = -1;
  std::string out;
  // The sequences that set each attribute drawn so far: building them with
  // terminfo's parameter strings each time cost more than the cells.
  std::vector<std::pair<std::uint8_t, std::string>> attribute_sequences;
  std::vector<std::pair<int, std::string>> region_sequences;

  ~Impl() {
    if (resize_handler) {
      sigaction(SIGWINCH, &previous_resize, nullptr);
    }
    if (terminal != nullptr) {
      out.clear();
      out += seq.normal;
      if (!seq.move.empty()) {
        AppendMove(rows, 1);
      }
      // Without a screen of its own to leave, the terminal keeps what was
      // painted: whatever comes next starts on a new line below it.
      out += seq.leave.empty() && took_over ? std::string("\r\n") : std::string();
      out += seq.show_cursor + seq.leave;
      Flush();
      del_curterm(terminal);
    }
    if (modes_changed) {
      tcsetattr(out_fd, TCSADRAIN, &modes);
    }
    DisarmTerminalGuard();
  }

  void Flush() {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t put = write(out_fd, out.data() + done, out.size() - done);
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        break;  // the terminal went away: nothing more to show it
      }
      done += static_cast<std::size_t>(put);
    }
    out.clear();
  }

  // A terminal smaller than the screen would cut off its last rows (the
  // input line and the status lines) without a word: it shows only this,
  // once for each size, until it is large enough. A terminal of 24 rows
  // shows a screen of 24 (ShownRows).
  int notice_rows = 0;
  int notice_columns = 0;
  bool TooSmall() const { return rows < Screen::kFewestRows || columns < Screen::kColumns; }
  void ShowTooSmall() {
    if (notice_rows == rows && notice_columns == columns) {
      return;
    }
    notice_rows = rows;
    notice_columns = columns;
    std::string text = "This terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
                       "; the console needs 80x" + std::to_string(Screen::kFewestRows) +
                       ". Make it larger.";
    text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(columns)));
    out += seq.normal + seq.clear;
    at_row = at_column = -1;
    MoveTo(1, 1);
    out += text;
    Flush();
    painted_once = false;
  }

  // A resize seen since the last look: the size is read again and the next
  // paint draws everything.
  void TakeResize() {
    if (g_resized != 0) {
      g_resized = 0;
      ReadSize();
      painted_once = false;
    }
  }

  void ReadSize() {
    struct winsize size {};
    if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      rows = size.ws_row;
      columns = size.ws_col;
    }
  }

  void MoveTo(int row, int column) {
    if (row == at_row && column == at_column) {
      return;
    }
    AppendMove(row, column);
    at_row = row;
    at_column = column;
  }

  void AppendMove(int row, int column) {
    if (seq.ansi_move) {
      out += "\x1b[";
      AppendNumber(row, &out);
      out += ';';
      AppendNumber(column, &out);
      out += 'H';
    } else {
      out += tiparm(seq.move.c_str(), row - 1, column - 1);
    }
  }

  // The scroll region's sequence for rows top..bottom, kept once built.
  const std::string& RegionSequence(int top, int bottom) {
    const int key = top * 256 + bottom;
    for (const auto& [known, sequence] : region_sequences) {
      if (known == key) {
        return sequence;
      }
    }
    region_sequences.emplace_back(key, tiparm(seq.region.c_str(), top - 1, bottom - 1));
    return region_sequences.back().second;
  }

  void SetAttribute(std::uint8_t attr) {
    if (attr == drawn_attr) {
      return;
    }
    drawn_attr = attr;
    out += AttributeSequence(attr);
  }

  const std::string& AttributeSequence(std::uint8_t attr) {
    for (const auto& [known, sequence] : attribute_sequences) {
      if (known == attr) {
        return sequence;
      }
    }
    std::string sequence = seq.normal;
    const TerminalColour colour = TerminalColourOf(attr, sixteen);
    if (colours) {
      if (colour.bold) {
        sequence += seq.bold;
      }
      sequence += tiparm(seq.foreground.c_str(), colour.foreground);
      sequence += tiparm(seq.background.c_str(), colour.background);
    } else {
      if (attr & 0x08) {
        sequence += seq.bold;
      }
      if (attr & 0x70) {
        sequence += seq.reverse;
      }
    }
    attribute_sequences.emplace_back(attr, std::move(sequence));
    return attribute_sequences.back().second;
  }

  void Draw(int row, int column, const Screen::Cell& cell) {
    // Cells past the terminal's edge are not shown; on a terminal that
    // scrolls when its last cell is written, that cell stays blank.
    if (row > rows || column > columns ||
        (seq.wraps_at_margin && row == rows && column == columns)) {
      return;
    }
    MoveTo(row, column);
    SetAttribute(cell.attr);
    // Printable ASCII is its own glyph, and most of what is drawn.
    if (cell.ch >= 0x20 && cell.ch < 0x7F) {
      out.push_back(static_cast<char>(cell.ch));
    } else {
      AppendCp437Glyph(cell.ch, &out);
    }
    // After the last column the cursor's place depends on the terminal.
    at_column = column < columns ? column + 1 : -1;
  }

  // The column from which the row is blanks of one attribute, worth one
  // erase to the end of the line (at least 8 of them, some to be drawn);
  // past the row when not.
  int TrailingBlanks(int row, const Screen::Cell* cells, const Screen::Cell* shown) const {
    constexpr int kWorthErasing = 8;
    if (seq.erase_line.empty() || row > rows || columns < Screen::kColumns) {
      return Screen::kColumns + 1;
    }
    const Screen::Cell blank{' ', cells[Screen::kColumns - 1].attr};
    // Four cells at a time while they are blanks, then one by one.
    const std::array<Screen::Cell, 4> blanks{blank, blank, blank, blank};
    int from = Screen::kColumns + 1;
    while (from > 4 && SameCells(cells + from - 5, blanks.data(), 4)) {
      from -= 4;
    }
    while (from > 1 && cells[from - 2] == blank) {
      --from;
    }
    const bool worth = Screen::kColumns + 1 - from >= kWorthErasing &&
                       !SameCells(cells + from - 1, shown + from - 1, Screen::kColumns + 1 - from);
    return worth ? from : Screen::kColumns + 1;
  }

  // The window scrolled `count` times since the last paint: the terminal's
  // rows are scrolled the same way, so that only the new rows are drawn.
  // True when the copy moved as the screen's window did.
  bool Scroll(int top, int bottom, std::uint64_t count) {
    const int height = bottom - top + 1;
    if (seq.region.empty() || seq.index.empty() || count == 0 || height < 2 ||
        count >= static_cast<std::uint64_t>(height) || bottom > rows) {
      return false;
    }
    out += seq.normal;
    drawn_attr = -1;
    out += RegionSequence(top, bottom);
    AppendMove(bottom, 1);
    for (std::uint64_t i = 0; i < count; ++i) {
      out += seq.index;
    }
    out += RegionSequence(1, rows);
    at_row = at_column = -1;  // the region's change moves the cursor home
    // The terminal's rows moved up by `count`; the rows scrolled in show
    // blanks in a colour the terminal chose.
    const auto row_start = [&](int row) {
      return shown.begin() + static_cast<std::ptrdiff_t>((row - 1) * Screen::kColumns);
    };
    const int shift = static_cast<int>(count);
    std::copy(row_start(top + shift), row_start(bottom + 1), row_start(top));
    std::fill(row_start(bottom + 1 - shift), row_start(bottom + 1), kUnknown);
    return true;
  }
};

CursesPainter::CursesPainter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CursesPainter::~CursesPainter() = default;

std::unique_ptr<CursesPainter> CursesPainter::Start(int out_fd, std::string* problem) {
  struct termios modes;
  if (tcgetattr(out_fd, &modes) != 0) {
    *problem = "the console is not a terminal";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->out_fd = out_fd;
  impl->modes = modes;
  const char* type = getenv("TERM");
  int error = 0;
  if (type == nullptr || setupterm(type, out_fd, &error) != OK) {
    *problem = std::string("the terminal type \"") + (type ? type : "") + "\" is not known here" +
               WorkingTypeHint(out_fd);
    return nullptr;
  }
  impl->terminal = cur_term;
  Sequences& seq = impl->seq;
  seq.move = Capability(cursor_address);
  seq.ansi_move = seq.move == "\x1b[%i%p1%d;%p2%dH";
  if (seq.move.empty()) {
    *problem = std::string("the terminal type \"") + type + "\" cannot place its cursor" +
               WorkingTypeHint(out_fd);
    return nullptr;
  }
  seq.clear = Capability(clear_screen);
  seq.normal = Capability(exit_attribute_mode);
  seq.bold = Capability(enter_bold_mode);
  seq.reverse = Capability(enter_reverse_mode);
  seq.foreground = Capability(set_a_foreground);
  seq.background = Capability(set_a_background);
  seq.region = Capability(change_scroll_region);
  seq.index = Capability(scroll_forward);
  seq.beep = Capability(bell);
  seq.enter = Capability(enter_ca_mode);
  seq.leave = Capability(exit_ca_mode);
  seq.show_cursor = Capability(cursor_normal);
  if (back_color_erase > 0) {
    seq.erase_line = Capability(clr_eol);
  }
  seq.wraps_at_margin = auto_right_margin > 0 && eat_newline_glitch <= 0;
  const int colours = max_colors;
  impl->colours = !seq.foreground.empty() && !seq.background.empty() && colours >= 8;
  impl->sixteen = colours >= 16;

  // Handlers first, then the modes: a crash from here on puts them back.
  ArmTerminalGuard(out_fd, modes);
  SetTerminalResetBytes(seq.normal + seq.show_cursor + seq.leave);
  impl->resize_handler = WatchResizes(&impl->previous_resize);
  // Keys as typed: Ctrl-C, Ctrl-S and Ctrl-Z are bytes, not signals, and
  // Enter stays 13.
  struct termios raw = modes;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(out_fd, TCSADRAIN, &raw) == 0) {
    impl->modes_changed = true;
  }
  impl->ReadSize();
  impl->out = seq.enter;
  impl->Flush();
  impl->took_over = true;
  return std::unique_ptr<CursesPainter>(new CursesPainter(std::move(impl)));
}

void CursesPainter::RequestRepaint() {
  impl_->painted_once = false;
}

int CursesPainter::ShownRows() {
  impl_->TakeResize();
  return std::clamp(impl_->rows, Screen::kFewestRows, Screen::kRows);
}

void CursesPainter::Paint(const Screen& screen) {
  Impl& p = *impl_;
  p.TakeResize();
  if (p.TooSmall()) {
    p.ShowTooSmall();
    return;
  }
  p.notice_rows = p.notice_columns = 0;
  if (p.painted_once && screen.version() == p.painted_version &&
      screen.bells() == p.painted_bells) {
    return;
  }
  // Something else may have written to the terminal since (a diagnostic on
  // stderr): the first cell drawn places the cursor afresh, as do the
  // attributes.
  p.at_row = p.at_column = -1;
  p.drawn_attr = -1;
  // Whether the copy moved with every scroll since the last paint: then
  // only the rows written since need a look.
  bool scrolled_along = false;
  if (!p.painted_once) {
    // The terminal may hold anything: clear it and draw every cell.
    p.out += p.seq.normal + p.seq.clear;
    p.shown.fill(kUnknown);
  } else {
    const std::uint64_t count = screen.scrolls() - p.painted_scrolls;
    scrolled_along =
        count == 0 || (p.painted_scrolls >= screen.scroll_run_start() &&
                       p.Scroll(screen.scrolled_top(), screen.scrolled_bottom(), count));
  }
  // Rows past the terminal's last are not looked at: a resize that shows
  // them paints everything.
  for (int row = 1; row <= std::min(Screen::kRows, p.rows); ++row) {
    const std::uint64_t mark = scrolled_along ? screen.row_written(row) : screen.row_changed(row);
    if (p.painted_once && mark <= p.painted_version) {
      continue;  // as painted; not even read, which an idle node's caches thank
    }
    const Screen::Cell* cells = screen.RowCells(row);
    Screen::Cell* shown = &p.shown[(row - 1) * Screen::kColumns];
    if (SameCells(cells, shown, Screen::kColumns)) {
      continue;
    }
    const int blanks_from = p.TrailingBlanks(row, cells, shown);
    for (int column = 1; column < blanks_from; ++column) {
      if (!(cells[column - 1] == shown[column - 1])) {
        p.Draw(row, column, cells[column - 1]);
        shown[column - 1] = cells[column - 1];
      }
    }
    if (blanks_from <= Screen::kColumns) {
      // The rest of the row is blank in one attribute: one erase does it.
      p.MoveTo(row, blanks_from);
      p.SetAttribute(cells[blanks_from - 1].attr);
      p.out += p.seq.erase_line;
      std::copy(cells + blanks_from - 1, cells + Screen::kColumns, shown + blanks_from - 1);
    }
  }
  if (p.painted_once && screen.bells() != p.painted_bells) {
    p.out += p.seq.beep.empty() ? std::string("\a") : p.seq.beep;
  }
  const int row = std::min(screen.cursor_row(), p.rows);
  const int column = std::min(screen.cursor_column(), p.columns);
  p.MoveTo(row, column);
  p.Flush();
  p.painted_once = true;
  p.painted_version = screen.version();
  p.painted_scrolls = screen.scrolls();
  p.painted_bells = screen.bells();
}

}  // namespace nb

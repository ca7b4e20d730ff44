#define NCURSES_WIDECHAR 1
#include "platform/curses_painter.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform/cp437.h"
#include "platform/terminal_guard.h"

// ncurses defines these as macros; nothing below wants them.
#undef lines
#undef columns

namespace nb {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the curses/ANSI order (black, red, green, yellow, blue, magenta, cyan,
// white).
constexpr int kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Characters need a UTF-8 locale to reach the terminal as glyphs.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// Set by SIGWINCH; a signal handler reaches only static storage. The next
// paint takes it and draws the whole screen again at the new size.
volatile sig_atomic_t g_resized = 0;

void OnResize(int) {
  g_resized = 1;
}

// A door is not job-controlled (the keyboard is raw, so Ctrl-Z is a key).
// With SIGTSTP already taken care of, the terminal library leaves it alone
// instead of swapping its handler twice on every refresh.
bool IgnoreStops(struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGTSTP, &action, previous) == 0;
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

std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
    return std::string();
  }
  return value;
}

}  // namespace

TerminalColour TerminalColourOf(std::uint8_t attr, bool sixteen_colours) {
  TerminalColour colour;
  const int fg = attr & 0x0F;
  colour.foreground = kCursesColour[fg & 7];
  colour.background = kCursesColour[(attr >> 4) & 7];
  if (fg & 8) {
    if (sixteen_colours) {
      colour.foreground += 8;
    } else {
      colour.bold = true;
    }
  }
  return colour;
}

int ColourPairOf(const TerminalColour& colour, bool sixteen_colours) {
  return (colour.background * (sixteen_colours ? 16 : 8) + colour.foreground) ^ COLOR_WHITE;
}

struct CursesPainter::Impl {
  SCREEN* terminal = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool colours = false;
  bool sixteen = false;
  int out_fd = -1;
  bool painted_once = false;
  bool repaint = false;
  bool resize_handler = false;
  struct sigaction previous_resize {};
  bool stop_ignored = false;
  struct sigaction previous_stop {};
  std::uint64_t painted_version = 0;
  int painted_bells = 0;
  std::array<Screen::Cell, Screen::kColumns * Screen::kRows> shown{};

  ~Impl() {
    if (resize_handler) {
      sigaction(SIGWINCH, &previous_resize, nullptr);
    }
    if (stop_ignored) {
      sigaction(SIGTSTP, &previous_stop, nullptr);
    }
    if (terminal != nullptr) {
      set_term(terminal);
      endwin();
      delscreen(terminal);
    }
    if (in != nullptr) {
      fclose(in);
    }
    if (out != nullptr) {
      fclose(out);
    }
    DisarmTerminalGuard();
  }

  void SetUpColours() {
    colours = has_colors() && start_color() == OK;
    if (!colours) {
      return;
    }
    sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
    if (!sixteen && (COLORS < 8 || COLOR_PAIRS < 64)) {
      colours = false;
      return;
    }
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int foregrounds = sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        const auto pair = static_cast<short>(ColourPairOf(TerminalColour{fg, bg, false}, sixteen));
        if (pair != 0) {
          init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
        }
      }
    }
  }

  void Draw(int column, int row, const Screen::Cell& cell) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    const TerminalColour colour = TerminalColourOf(cell.attr, sixteen);
    if (colours) {
      pair = static_cast<short>(ColourPairOf(colour, sixteen));
      if (colour.bold) {
        attrs |= A_BOLD;
      }
    } else {
      if (cell.attr & 0x08) {
        attrs |= A_BOLD;
      }
      if (cell.attr & 0x70) {
        attrs |= A_REVERSE;
      }
    }
    const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t drawn;
    setcchar(&drawn, glyph, attrs, pair, nullptr);
    // The bottom right cell reports an error (the cursor cannot move on)
    // but is drawn.
    mvwadd_wch(stdscr, row - 1, column - 1, &drawn);
  }
};

CursesPainter::CursesPainter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CursesPainter::~CursesPainter() = default;

std::unique_ptr<CursesPainter> CursesPainter::Start(int in_fd, int out_fd, std::string* problem) {
  struct termios modes;
  if (tcgetattr(out_fd, &modes) != 0) {
    *problem = "the console is not a terminal";
    return nullptr;
  }
  UseUtf8Locale();
  auto impl = std::make_unique<Impl>();
  // Our own streams over copies of the descriptors, so that closing them
  // leaves the caller's descriptors open.
  impl->in = fdopen(dup(in_fd), "r");
  impl->out = fdopen(dup(out_fd), "w");
  if (impl->in == nullptr || impl->out == nullptr) {
    *problem = "cannot open the console's streams";
    return nullptr;
  }
  // Handlers first: ncurses then leaves SIGINT, SIGTERM, SIGWINCH and SIGTSTP
  // alone (it would only see a resize in its own key reading).
  ArmTerminalGuard(out_fd, modes);
  impl->out_fd = out_fd;
  impl->resize_handler = WatchResizes(&impl->previous_resize);
  impl->stop_ignored = IgnoreStops(&impl->previous_stop);
  impl->terminal = newterm(nullptr, impl->out, impl->in);
  if (impl->terminal == nullptr) {
    const char* type = getenv("TERM");
    *problem = std::string("the terminal type \"") + (type ? type : "") + "\" is not known";
    return nullptr;  // Impl's destructor disarms the guard
  }
  set_term(impl->terminal);
  if (Capability("cup").empty()) {
    const char* type = getenv("TERM");
    *problem =
        std::string("the terminal type \"") + (type ? type : "") + "\" cannot place its cursor";
    return nullptr;
  }
  raw();  // keys as typed: Ctrl-C, Ctrl-S and Ctrl-Z are bytes, not signals
  noecho();
  nonl();  // Enter stays 13
  keypad(stdscr, FALSE);
  // Never cut a refresh short for pending input: the painted copy must
  // match the terminal.
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  impl->SetUpColours();
  SetTerminalResetBytes(Capability("sgr0") + Capability("cnorm") + Capability("rmcup"));
  wclear(stdscr);
  return std::unique_ptr<CursesPainter>(new CursesPainter(std::move(impl)));
}

void CursesPainter::RequestRepaint() {
  impl_->repaint = true;
}

void CursesPainter::Paint(const Screen& screen) {
  Impl& p = *impl_;
  set_term(p.terminal);
  if (g_resized != 0) {
    g_resized = 0;
    struct winsize size {};
    if (ioctl(p.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
    }
    p.repaint = true;
  }
  if (p.repaint) {
    // The terminal may hold anything now: clear it and draw every cell.
    p.repaint = false;
    p.painted_once = false;
    clearok(curscr, TRUE);
  }
  if (p.painted_once && screen.version() == p.painted_version &&
      screen.bells() == p.painted_bells) {
    return;
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Screen::Cell& cell = screen.At(column, row);
      Screen::Cell& shown = p.shown[(row - 1) * Screen::kColumns + (column - 1)];
      if (!p.painted_once || !(cell == shown)) {
        p.Draw(column, row, cell);
        shown = cell;
      }
    }
  }
  wmove(stdscr, screen.cursor_row() - 1, screen.cursor_column() - 1);
  if (p.painted_once && screen.bells() != p.painted_bells) {
    beep();
  }
  wrefresh(stdscr);
  p.painted_once = true;
  p.painted_version = screen.version();
  p.painted_bells = screen.bells();
}

}  // namespace nb

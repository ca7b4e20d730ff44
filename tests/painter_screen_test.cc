// The painter against a real terminal emulator: random writes, clears and
// scrolls of the in-memory screen are painted on a pty, what the painter
// wrote is fed into libvterm, and every cell there must show what the
// screen holds. A missed cell, a wrong colour or a scroll drawn one row
// off shows as the cell that differs.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "harness/vterm_screen.h"
#include "platform/console/curses_painter.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace nbtest {
namespace {

class PainterScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    struct winsize size = {};
    size.ws_row = nb::Screen::kRows;
    size.ws_col = nb::Screen::kColumns;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    std::string problem;
    painter_ = nb::CursesPainter::Start(slave_, &problem);
    ASSERT_NE(painter_, nullptr) << problem;
  }
  void Resize(int rows) {
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = nb::Screen::kColumns;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);  // the pty is not this process's terminal: no signal of its own
  }
  void TearDown() override {
    painter_.reset();
    close(master_);
    close(slave_);
  }

  // Paints the screen and feeds everything the painter wrote to the
  // terminal emulator.
  void PaintAndRead() {
    painter_->Paint(screen_);
    char buffer[8192];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) {
      terminal_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }

  // The first cell where the terminal differs from the screen, described;
  // empty when every cell agrees. The last cell is left out: a terminal that
  // scrolls when it is written keeps it blank.
  std::string FirstDifference() const {
    for (int row = 1; row <= nb::Screen::kRows; ++row) {
      for (int column = 1; column <= nb::Screen::kColumns; ++column) {
        if (row == nb::Screen::kRows && column == nb::Screen::kColumns) {
          continue;
        }
        const nb::Screen::Cell& want = screen_.At(column, row);
        const CellInfo shown = terminal_.Cell(row, column);
        const std::string glyph = nb::Cp437ToUtf8(std::string(1, static_cast<char>(want.ch)));
        // PC blink is not shown: a bright background shows as its low bits.
        const int attr = want.attr & 0x7F;
        if (shown.glyph != glyph || PcAttribute(shown) != attr) {
          std::ostringstream out;
          out << "row " << row << ", column " << column << ": the screen holds byte 0x" << std::hex
              << int(want.ch) << " in 0x" << int(want.attr) << ", the terminal shows \""
              << shown.glyph << "\" in 0x" << PcAttribute(shown) << "\n"
              << terminal_.Dump();
          return out.str();
        }
      }
    }
    return {};
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<nb::CursesPainter> painter_;
  nb::Screen screen_;
  VtermScreen terminal_;
};

TEST_F(PainterScreenTest, RandomWritesAndScrollsShowCellForCell) {
  std::mt19937 random(1993);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  PaintAndRead();
  for (int round = 0; round < 400; ++round) {
    for (int step = below(12); step >= 0; --step) {
      switch (below(8)) {
        case 0:
          screen_.MoveTo(1 + below(nb::Screen::kColumns), 1 + below(nb::Screen::kRows));
          break;
        case 1:
          screen_.SetAttribute(static_cast<std::uint8_t>(below(256)));
          break;
        case 2: {
          const int top = 1 + below(nb::Screen::kRows);
          screen_.SetWindow(top, top + below(nb::Screen::kRows - top + 1));
          break;
        }
        case 3:
          screen_.NewLine();  // scrolls the window at its bottom row
          break;
        case 4:
          screen_.ClearToEndOfLine();
          break;
        case 5:
          if (below(10) == 0) {
            screen_.ClearWindow();
          }
          break;
        default: {
          std::string text;
          for (int n = 1 + below(30); n > 0; --n) {
            // Printable CP437: the controls would move the cursor instead.
            text += static_cast<char>(0x20 + below(0xFF - 0x20));
          }
          screen_.Write(text);
          break;
        }
      }
    }
    PaintAndRead();
    const std::string difference = FirstDifference();
    ASSERT_TRUE(difference.empty()) << "after round " << round << ", " << difference;
  }
}

// On 24 rows the screen shows 24, cell for cell, and scrolls as it does on
// 25; nothing is drawn on a row the terminal does not have.
TEST_F(PainterScreenTest, ATerminalOf24RowsShowsTheScreenOf24CellForCell) {
  Resize(nb::Screen::kFewestRows);
  ASSERT_EQ(painter_->ShownRows(), nb::Screen::kFewestRows);
  screen_.SetRows(painter_->ShownRows());
  screen_.SetWindow(1, 22);
  for (int line = 0; line < 40; ++line) {
    screen_.SetAttribute(static_cast<std::uint8_t>(0x07 + line % 8));
    screen_.Write("line " + std::to_string(line) + "\r\n");
    if (line % 7 == 0) {
      PaintAndRead();
    }
  }
  screen_.SetAttribute(0x1F);
  screen_.MoveTo(1, 23);
  screen_.Write("status line one");
  screen_.MoveTo(1, 24);
  screen_.Write("status line two");
  PaintAndRead();
  EXPECT_FALSE(terminal_.Contains("Make it larger")) << terminal_.Dump();
  EXPECT_TRUE(FirstDifference().empty()) << FirstDifference();
}

TEST_F(PainterScreenTest, ATooSmallTerminalIsToldSoAndRepaintedWholeWhenLargeAgain) {
  screen_.SetAttribute(0x1E);
  screen_.MoveTo(1, 24);
  screen_.Write("status line one");
  PaintAndRead();
  Resize(20);
  PaintAndRead();
  EXPECT_TRUE(
      terminal_.Contains("This terminal is 80x20; the console needs 80x24. Make it larger."))
      << terminal_.Dump();
  screen_.MoveTo(1, 2);
  screen_.Write("written meanwhile");
  PaintAndRead();
  Resize(nb::Screen::kRows);
  PaintAndRead();
  EXPECT_TRUE(FirstDifference().empty()) << FirstDifference();
  // A terminal that lost what it showed gets every cell on request.
  terminal_.Feed("\x1b[0m\x1b[2J");
  painter_->RequestRepaint();
  PaintAndRead();
  EXPECT_TRUE(FirstDifference().empty()) << FirstDifference();
}

}  // namespace
}  // namespace nbtest

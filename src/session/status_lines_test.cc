#include "session/status_lines.h"

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace nb {
namespace {

// errorCorrecting stays false, which puts the speed at position 48 instead of 44.
StatusFacts SysopOnNode3() {
  StatusFacts f;
  f.realName = "John Public";
  f.userName = "jOHN";
  f.location = "Springfield, IL";
  f.speed = "14400";
  f.phone = "555-1234";
  f.age = 34;
  f.node = 3;
  f.security = "100";
  f.isSysop = true;
  f.timeLeft = "01:02:00";
  return f;
}

TEST(StatusLinesTest, LinesAreBuiltByInsertion) {
  const StatusFacts f = SysopOnNode3();
  const std::string line2 = BuildStatusLine(2, f);
  ASSERT_EQ(line2.size(), 79u);
  // Positions count from 1 and substr from 0, so position 2 is index 1. These pieces are short
  // enough to end before the next position, so none is split.
  EXPECT_EQ(line2.substr(1, 15), "Phone: 555-1234");
  EXPECT_EQ(line2.substr(24, 7), "Age: 34");
  EXPECT_EQ(line2.substr(32, 7), "Node: 3");
  EXPECT_EQ(line2.substr(42, 9), "Sec: 100*");
  EXPECT_EQ(line2.substr(56, 14), "Time: 01:02:00");

  const std::string line1 = BuildStatusLine(1, f);
  EXPECT_EQ(line1.substr(1, 35), "John Public [John], Springfield, IL");
  EXPECT_EQ(line1.substr(47, 12), " (14400 8N1)");
  EXPECT_EQ(line1.substr(60, 18), "Natterby v1.01 Pro");
}

TEST(StatusLinesTest, LongFirstPieceTakesTheSpeedInside) {
  StatusFacts f = SysopOnNode3();
  f.realName = std::string(14, 'R');
  f.userName = std::string(10, 'u');
  f.location = std::string(18, 'L');
  f.errorCorrecting = true;
  const std::string line1 = BuildStatusLine(1, f);
  // The first piece fills positions 2 to 48, so the speed lands inside the
  // location and the title then lands inside what the speed pushed along.
  EXPECT_EQ(line1.substr(43, 18), " (14400/MNP 8N1)LN");
  // The insertions make 79 + 47 + 16 + 18 = 160 characters, of which the final cut keeps the first
  // 79.
  EXPECT_EQ(line1.size(), 79u);
}

TEST(StatusLinesTest, ChatTextNeverReachesTheStatusRows) {
  Screen screen;
  StatusLines status(screen);
  status.Set("one", "two");
  status.Draw();
  EXPECT_EQ(screen.At(1, 24).attr, 0x1F);
  EXPECT_EQ(screen.RowText(24).substr(0, 3), "one");
  // More lines than the window's 23 rows, so the chat has to scroll without moving rows 24 and 25.
  for (int i = 0; i < 40; ++i) {
    screen.Write("chat line");
    screen.NewLine();
  }
  EXPECT_EQ(screen.RowText(25).substr(0, 3), "two");
  screen.Put('\f');
  status.ClearLocalScreen();
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(screen.RowText(24).substr(0, 3), "one");
  EXPECT_EQ(screen.window_bottom(), 23);
  status.Clear();
  EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.At(1, 25).attr, 0x07);
}

// On a 24-row console the lines take rows 23 and 24 and the chat window is
// one row shorter; a resize moves them, and the chat's bottom row with the
// cursor stays in sight.
TEST(StatusLinesTest, TheLinesTakeTheLastTwoRowsShownAndFollowAResize) {
  Screen screen;
  screen.SetRows(24);
  StatusLines status(screen);
  status.Set("one", "two");
  status.Draw();
  EXPECT_EQ(screen.window_bottom(), 22);
  for (int i = 0; i < 30; ++i) {
    screen.NewLine();
    screen.Write("chat line " + std::to_string(i));
  }
  EXPECT_EQ(screen.RowText(22).substr(0, 12), "chat line 29");
  EXPECT_EQ(screen.RowText(23).substr(0, 3), "one");
  EXPECT_EQ(screen.RowText(24).substr(0, 3), "two");
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));

  screen.SetRows(25);
  status.Draw();
  EXPECT_EQ(screen.window_bottom(), 23);
  EXPECT_EQ(screen.RowText(23), std::string(80, ' '));
  EXPECT_EQ(screen.At(1, 23).attr, 0x07);
  EXPECT_EQ(screen.RowText(24).substr(0, 3), "one");
  EXPECT_EQ(screen.RowText(25).substr(0, 3), "two");

  screen.NewLine();
  screen.Write("newest");
  screen.SetRows(24);
  status.Draw();
  EXPECT_EQ(screen.window_bottom(), 22);
  EXPECT_EQ(screen.RowText(22).substr(0, 6), "newest");
  EXPECT_EQ(screen.cursor_row(), 22);
  EXPECT_EQ(screen.cursor_column(), 7);
  EXPECT_EQ(screen.RowText(23).substr(0, 3), "one");
  EXPECT_EQ(screen.RowText(24).substr(0, 3), "two");
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  status.Clear();
  EXPECT_EQ(screen.RowText(23), std::string(80, ' '));
  EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
}

TEST(StatusLinesTest, RedrawKeepsTheCursor) {
  Screen screen;
  StatusLines status(screen);
  status.Set("one", "two");
  screen.MoveTo(7, 12);
  status.Update("three", "four");
  EXPECT_EQ(screen.cursor_column(), 7);
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(screen.RowText(24).substr(0, 5), "three");
}

// An unchanged field costs the screen nothing; a changed one only its
// characters, and whatever else wrote on the rows is put right.
TEST(StatusLinesTest, OnlyWhatChangedIsWritten) {
  Screen screen;
  StatusLines status(screen);
  const std::string line1(StatusLines::kWidth, 'a');
  std::string line2(StatusLines::kWidth, 'b');
  status.Set(line1, line2);
  status.Draw();
  // An update that finds every cell as wanted returns before it touches the window, cursor or
  // attribute, so even the version stands still.
  const std::uint64_t drawn = screen.version();
  status.Update(line1, line2);
  EXPECT_EQ(screen.version(), drawn);

  // Index 70 is column 71. Painting starts there and drops the matching tail, so just columns 71
  // and 72 of row 25 are written.
  line2.replace(70, 2, "59");
  status.Update(line1, line2);
  EXPECT_LE(screen.row_changed(24), drawn);
  EXPECT_GT(screen.row_changed(25), drawn);
  EXPECT_EQ(screen.RowText(25).substr(0, StatusLines::kWidth), line2);

  screen.SetWindow(1, Screen::kRows);
  screen.MoveTo(1, 24);
  screen.Write("a notice");
  // The stored line is the same as before; the notice is found only because the screen's own cells
  // are compared.
  status.Update(line1, line2);
  EXPECT_EQ(screen.RowText(24).substr(0, StatusLines::kWidth), line1);
  EXPECT_EQ(screen.At(1, 24).attr, screen.At(79, 25).attr);
}

TEST(StatusLinesTest, OffUntilSetAndReadsNothing) {
  Screen screen;
  StatusLines status(screen);
  EXPECT_EQ(status.line(1), "Nothing.");
  status.Draw();
  EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.window_bottom(), 25);
}

}  // namespace
}  // namespace nb

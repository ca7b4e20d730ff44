#include "platform/screen.h"

#include <string>

#include <gtest/gtest.h>

namespace nb {
namespace {

// RowText gives the full 80 columns, so an expected row has to be filled out with blanks before it
// is compared.
std::string Padded(std::string text) {
  text.resize(Screen::kColumns, ' ');
  return text;
}

TEST(ScreenTest, StartsBlankInLightGreyWithWholeScreenWindow) {
  Screen screen;
  EXPECT_EQ(screen.At(1, 1), (Screen::Cell{' ', 0x07}));
  EXPECT_EQ(screen.At(80, 25), (Screen::Cell{' ', 0x07}));
  EXPECT_EQ(screen.window_top(), 1);
  EXPECT_EQ(screen.window_bottom(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(ScreenTest, PutDrawsInCurrentAttributeAndAdvances) {
  Screen screen;
  screen.SetAttribute(0x1F);
  screen.Write("Hi");
  EXPECT_EQ(screen.At(1, 1), (Screen::Cell{'H', 0x1F}));
  EXPECT_EQ(screen.At(2, 1), (Screen::Cell{'i', 0x1F}));
  EXPECT_EQ(screen.cursor_column(), 3);
}

TEST(ScreenTest, TeletypeControlCharacters) {
  Screen screen;
  // After "abc" the cursor is at column 4; two steps back put it on the b, which X replaces while
  // the c stays.
  screen.Write("abc\b\bX");  // backspace moves left without erasing
  EXPECT_EQ(screen.RowText(1), Padded("aXc"));
  // The cursor is at column 3, so the last three of these five have nowhere to go.
  screen.Write("\b\b\b\b\b");  // stops at column 1
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.Write("\n");  // line feed keeps the column
  screen.MoveTo(5, 2);
  screen.Write("\r");
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 2);
  screen.Write("\a\a");  // bells are counted, not drawn
  EXPECT_EQ(screen.bells(), 2);
  EXPECT_EQ(screen.RowText(2), Padded(""));
}

TEST(ScreenTest, WrapsAfterColumn80) {
  Screen screen;
  // The 80th character alone causes the wrap; it does not wait for an 81st.
  screen.Write(std::string(80, 'x'));
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 2);
  screen.Put('y');
  EXPECT_EQ(screen.At(1, 2).ch, 'y');
}

TEST(ScreenTest, SeventyNineCharactersOnLastRowDoNotScroll) {
  Screen screen;
  screen.MoveTo(1, 1);
  screen.Write("top");
  screen.MoveTo(1, 25);
  screen.Write(std::string(79, '#'));
  EXPECT_EQ(screen.RowText(1), Padded("top"));
  EXPECT_EQ(screen.RowText(25), Padded(std::string(79, '#')));
  EXPECT_EQ(screen.cursor_column(), 80);
  EXPECT_EQ(screen.cursor_row(), 25);
  // The 80th character wraps and scrolls the whole-screen window.
  screen.Put('#');
  // The full row of 80 has moved up from row 25 to row 24.
  EXPECT_EQ(screen.RowText(24), std::string(80, '#'));
  EXPECT_EQ(screen.RowText(25), Padded(""));
}

TEST(ScreenTest, ScrollingStaysInsideTheWindow) {
  Screen screen;
  screen.MoveTo(1, 24);
  screen.Write("status one");
  screen.MoveTo(1, 25);
  screen.Write("status two");
  screen.SetWindow(1, 23);
  for (int line = 1; line <= 30; ++line) {
    screen.Write("line " + std::to_string(line));
    screen.NewLine();
  }
  EXPECT_EQ(screen.RowText(1), Padded("line 9"));
  EXPECT_EQ(screen.RowText(22), Padded("line 30"));
  EXPECT_EQ(screen.RowText(23), Padded(""));
  EXPECT_EQ(screen.RowText(24), Padded("status one"));
  EXPECT_EQ(screen.RowText(25), Padded("status two"));
}

TEST(ScreenTest, ScrolledInRowTakesCurrentAttribute) {
  Screen screen;
  screen.SetWindow(3, 5);
  screen.SetAttribute(0x1E);
  screen.MoveTo(1, 5);
  screen.Put('\n');
  EXPECT_EQ(screen.At(40, 5), (Screen::Cell{' ', 0x1E}));
  // Row 6 lies just below the window and keeps the attribute it started with.
  EXPECT_EQ(screen.At(40, 6), (Screen::Cell{' ', 0x07}));
}

TEST(ScreenTest, LineFeedBelowTheWindowDoesNotScrollIt) {
  Screen screen;
  screen.Write("keep");
  screen.SetWindow(1, 23);
  screen.MoveTo(1, 25);
  // Row 25 is neither the window's bottom, which would scroll, nor above the screen's last row,
  // which would let the cursor move down.
  screen.Write("\n\n");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.RowText(1), Padded("keep"));
}

TEST(ScreenTest, SetWindowClampsAndHomesCursor) {
  Screen screen;
  screen.SetWindow(0, 40);
  EXPECT_EQ(screen.window_top(), 1);
  EXPECT_EQ(screen.window_bottom(), 25);
  // The bottom is above the top here and is raised to it, which leaves a window of one row.
  screen.SetWindow(10, 4);
  EXPECT_EQ(screen.window_top(), 10);
  EXPECT_EQ(screen.window_bottom(), 10);
  EXPECT_EQ(screen.cursor_row(), 10);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// A console of 24 rows: nothing reaches row 25, which stays blank, and a
// whole-screen window follows the rows shown both ways.
TEST(ScreenTest, ShowingFewerRowsKeepsTheWindowAndCursorInThem) {
  Screen screen;
  screen.MoveTo(1, 25);
  screen.Write("gone");
  screen.SetRows(Screen::kFewestRows);
  EXPECT_EQ(screen.rows(), 24);
  EXPECT_EQ(screen.RowText(25), Padded(""));
  EXPECT_EQ(screen.window_bottom(), 24);
  EXPECT_EQ(screen.cursor_row(), 24);
  screen.MoveTo(1, 25);
  screen.Write("last\n");
  EXPECT_EQ(screen.RowText(23), Padded("last"));
  EXPECT_EQ(screen.RowText(25), Padded(""));
  screen.SetWindow(1, 40);
  EXPECT_EQ(screen.window_bottom(), 24);
  screen.SetRows(Screen::kRows);
  EXPECT_EQ(screen.window_bottom(), 25);
  screen.SetWindow(1, 22);
  screen.SetRows(1);
  EXPECT_EQ(screen.rows(), 24);
  EXPECT_EQ(screen.window_bottom(), 22);
}

TEST(ScreenTest, ClearWindowLeavesOtherRows) {
  Screen screen;
  for (int row = 1; row <= 25; ++row) {
    screen.MoveTo(1, row);
    // One character in each row is enough to tell a cleared row from one left alone.
    screen.Write("x");
  }
  screen.SetWindow(1, 23);
  screen.SetAttribute(0x17);
  screen.MoveTo(30, 10);
  screen.ClearWindow();
  EXPECT_EQ(screen.At(1, 1), (Screen::Cell{' ', 0x17}));
  EXPECT_EQ(screen.At(1, 23), (Screen::Cell{' ', 0x17}));
  EXPECT_EQ(screen.At(1, 24).ch, 'x');
  EXPECT_EQ(screen.At(1, 25).ch, 'x');
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ScreenTest, ClearToEndOfLineFromCursor) {
  Screen screen;
  screen.Write(std::string(80, 'a'));
  // Writing 80 characters has wrapped the cursor to row 2, so it must be brought back to row 1.
  // Clearing from column 5 then leaves four characters.
  screen.MoveTo(5, 1);
  screen.ClearToEndOfLine();
  EXPECT_EQ(screen.RowText(1), Padded("aaaa"));
  EXPECT_EQ(screen.cursor_column(), 5);
}

// Write takes runs of drawn bytes in one go: what it leaves is what Put
// leaves byte by byte, the rows a painter must look at included.
TEST(ScreenTest, WriteLeavesWhatPutLeavesByteByByte) {
  const struct {
    std::string text;
    int column, row;
  } cases[] = {
      {"hello", 1, 23},
      {std::string(85, 'x'), 1, 23},  // wraps at the window's bottom: scrolls
      {std::string(200, 'y') + "\r\nz", 70, 10},
      {"ab\r\ncd\b\be\x07f\n\n", 78, 22},
      {std::string(80, 'w'), 1, 25},  // below the window: wraps, no scroll
      {"", 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Screen written, put;
    for (Screen* screen : {&written, &put}) {
      screen->SetWindow(1, 23);
      screen->MoveTo(c.column, c.row);
      screen->SetAttribute(0x1E);
    }
    const std::uint64_t written_before = written.version();
    const std::uint64_t put_before = put.version();
    written.Write(c.text);
    for (const char ch : c.text) {
      put.Put(static_cast<std::uint8_t>(ch));
    }
    for (int row = 1; row <= Screen::kRows; ++row) {
      EXPECT_EQ(written.RowText(row), put.RowText(row)) << "row " << row;
      EXPECT_EQ(written.At(1, row).attr, put.At(1, row).attr) << "row " << row;
      EXPECT_EQ(written.row_changed(row) > written_before, put.row_changed(row) > put_before)
          << "row " << row;
      EXPECT_EQ(written.row_written(row) > written_before, put.row_written(row) > put_before)
          << "row " << row;
    }
    EXPECT_EQ(written.cursor_column(), put.cursor_column());
    EXPECT_EQ(written.cursor_row(), put.cursor_row());
    EXPECT_EQ(written.scrolls(), put.scrolls());
    EXPECT_EQ(written.bells(), put.bells());
    EXPECT_EQ(written.version() > written_before, put.version() > put_before);
  }
}

TEST(ScreenTest, EveryChangeBumpsVersion) {
  Screen screen;
  std::uint64_t version = screen.version();
  // Each call also takes the current version as its new baseline, so every expectation judges only
  // the step just before it.
  auto changed = [&] {
    const bool bumped = screen.version() != version;
    version = screen.version();
    return bumped;
  };
  screen.Put('a');
  EXPECT_TRUE(changed());
  screen.MoveTo(3, 3);
  EXPECT_TRUE(changed());
  // Row 3 is blank already: clearing raises the version even when no cell comes out different,
  // unlike SetCell.
  screen.ClearToEndOfLine();
  EXPECT_TRUE(changed());
  screen.ClearWindow();
  EXPECT_TRUE(changed());
  screen.SetWindow(1, 23);
  EXPECT_TRUE(changed());
  // The bell changes no cell, but a target has to notice it to sound it.
  screen.Put(7);
  EXPECT_TRUE(changed());
  screen.SetAttribute(0x1F);  // not visible by itself
  screen.At(1, 1);
  EXPECT_FALSE(changed());
}

TEST(ScreenTest, RowsAreMarkedWithTheVersionThatChangedThem) {
  Screen screen;
  screen.SetWindow(1, 23);
  const std::uint64_t before = screen.version();
  // The rows changed since `before`, as a painter that painted it asks.
  auto changed_rows = [&] {
    std::string rows;
    for (int row = 1; row <= Screen::kRows; ++row) {
      rows += screen.row_changed(row) > before ? '#' : '.';
    }
    return rows;
  };
  // The five characters fill columns 70 to 74, short of the wrap, so only row 25 is touched.
  screen.MoveTo(70, 25);
  screen.Write("12:00");
  screen.MoveTo(1, 5);
  EXPECT_EQ(changed_rows(), "........................#");
  screen.ClearToEndOfLine();
  EXPECT_EQ(changed_rows(), "....#...................#");
  // The mark is made as the current version plus one before the version is raised, so the two are
  // equal once the call returns.
  EXPECT_EQ(screen.row_changed(5), screen.version());
  // A scroll moves every row of the window, the cursor alone none.
  screen.MoveTo(1, 23);
  screen.NewLine();
  screen.Put(8);
  // Rows 1 to 23 are marked by the scroll and row 25 keeps its mark from the clock text. Row 24,
  // outside the window and never written, stays clear.
  EXPECT_EQ(changed_rows(), "#######################.#");
  const std::uint64_t scrolled = screen.version();
  screen.MoveTo(5, 5);
  screen.Put(7);
  // The move and the bell have raised the version past this point, yet no row's mark may follow
  // it.
  EXPECT_LE(screen.row_changed(1), scrolled);
  EXPECT_LE(screen.row_changed(25), scrolled);
}

}  // namespace
}  // namespace nb

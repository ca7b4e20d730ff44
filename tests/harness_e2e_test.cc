// Self-tests of the end-to-end harness, against shell programs: what a
// program writes reads back as text and colours, typed keys reach it as the
// bytes a terminal sends, sessions run side by side, exits are seen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/door_sys_format.h"
#include "harness/bbs_tree.h"
#include "harness/pty_session.h"
#include "harness/vterm_screen.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono_literals;

// The script goes to the shell as a single argument, so it needs no quoting beyond C++'s own and
// may use pipes, `$$` or several commands. Where a script ends in `exec`, the last program takes
// over the shell's process, so the session's pid, signals and end of file reach that program
// directly.
SessionOptions Shell(const std::string& script) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

// Walks from one `end` to the next, so "a\r\nb\r\n" split at "\r\n" moves `from` through 0, 3 and
// 6 and gives {"a", "b"}. Empty text gives no lines. `end` must not be empty, since an empty one
// would be found at the same place forever.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
    lines.push_back(text.substr(from, at - from));
  }
  // An unterminated tail is reported here but not returned, so a writer that forgets the last line
  // end fails the test even when the number of lines looks right.
  EXPECT_EQ(from, text.size()) << "text after the last line end";
  return lines;
}

TEST(PtySessionScreen, ShowsTextGlyphsAndPlacement) {
  // UTF-8 box glyphs, a cursor move, a bell.
  PtySession session(
      Shell("printf 'Hi \\342\\225\\224\\342\\225\\220\\342\\225\\227 done\\n"
            "\\033[5;10HX\\a\\033[25;75Hend'; exec sleep 60"));
  // "end" is printed last, so once it shows, the glyphs, the cursor move and the bell before it
  // have been processed too.
  ASSERT_TRUE(session.WaitForText("end"));
  // The text fills 11 columns and 69 blanks make up the 80. Each box glyph takes one column but
  // three bytes of UTF-8, so byte offsets into this row are not columns.
  EXPECT_EQ(session.RowText(1), "Hi ╔═╗ done" + std::string(69, ' '));
  EXPECT_EQ(session.Cell(1, 4).glyph, "╔");
  EXPECT_EQ(session.Cell(1, 6).glyph, "╗");
  EXPECT_EQ(session.Cell(5, 10).glyph, "X");
  EXPECT_EQ(session.Cell(5, 9).glyph, " ");
  // Row 25 is plain ASCII, so byte 74 is column 75. "end" fills columns 75 to 77, which leaves
  // three blanks and puts the cursor on 78.
  EXPECT_EQ(session.RowText(25).substr(74), "end   ");
  EXPECT_EQ(session.screen().cursor_row(), 25);
  EXPECT_EQ(session.screen().cursor_column(), 78);
  EXPECT_EQ(session.screen().bells(), 1);
  // Text with line ends is matched against rows without their trailing blanks: four '\n' lead from
  // row 1 to row 5, and nine spaces put the X in column 10.
  EXPECT_TRUE(session.WaitForText("Hi ╔═╗ done\n\n\n\n         X"));
  EXPECT_THROW(session.Cell(26, 1), std::out_of_range);
}

// A read of the line ends anywhere, also inside a character: each split of
// a text shows the same.
TEST(VtermScreenFeed, ACharacterSplitBetweenReadsIsShownWhole) {
  const std::string text =
      "Loc\xC2\xA2"
      "6n \xE2\x94\x82 xy";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    VtermScreen screen;
    screen.Feed(std::string_view(text).substr(0, cut));
    screen.Feed(std::string_view(text).substr(cut));
    EXPECT_EQ(screen.RowText(1).substr(0, 14), "Loc¢6n │ xy") << cut;
  }
}

TEST(PtySessionScreen, ReadsColoursBackPerCell) {
  struct Case {
    const char* sgr;
    int foreground;
    int background;
    bool bold;
    int pc_attribute;
  };
  // For example, "1;33;44" is ANSI yellow 3 on blue 4. In PC order yellow is 6, bold adds 8 to
  // make E, and blue is 1, which gives 0x1E. In the reverse video case the cell keeps its default
  // colours; the swap from 0x07 to 0x70 happens when the PC attribute is worked out.
  const Case cases[] = {
      {"0", kDefaultColour, kDefaultColour, false, 0x07},
      {"1;33;44", 3, 4, true, 0x1E},   // yellow on blue
      {"37;41", 7, 1, false, 0x47},    // light grey on red
      {"97;40", 15, 0, false, 0x0F},   // white on black, from the bright palette
      {"34;5;47", 4, 7, false, 0xF1},  // blink is the PC's bright background
      {"7", kDefaultColour, kDefaultColour, false, 0x70},  // reverse video
      {"38;5;200", 200, kDefaultColour, false, -1},
      {"38;2;1;2;3", kDirectColour, kDefaultColour, false, -1},
  };
  std::string script = "printf '";
  int row = 1;
  for (const auto& c : cases) {
    // Each case gets its own row, in the order of the table, and the reading loop below counts
    // rows the same way. Two letters are written so that column 2 shows the colour still holding
    // after the first one.
    script += "\\033[" + std::to_string(row++) + ";1H\\033[" + c.sgr + "mAB\\033[0m";
  }
  // Row 20 lies below the eight rows of cases, and because it is written last, seeing it means
  // they are all on the screen.
  script += "\\033[20;1Hdone'; exec sleep 60";
  PtySession session(Shell(script));
  ASSERT_TRUE(session.WaitForText("done"));
  row = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("SGR ") + c.sgr);
    CellInfo cell = session.Cell(row, 2);
    EXPECT_EQ(cell.glyph, "B");
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(session.PcAttributeAt(row, 2), c.pc_attribute);
    // The reset after the text leaves the next cell plain.
    EXPECT_EQ(session.PcAttributeAt(row, 3), 0x07);
    ++row;
  }
}

TEST(PtySessionScreen, ReadsBackAnNcursesProgram) {
  SessionOptions options;
  options.program = CURSES_PROBE_PATH;
  PtySession session(std::move(options));
  // The glyphs are drawn last; one refresh may reach the pty in pieces.
  ASSERT_TRUE(session.WaitForText("╔═╗"));
  EXPECT_EQ(session.PcAttributeAt(1, 1), 0x1E);  // bold yellow on blue
  EXPECT_EQ(session.PcAttributeAt(1, 12), 0x07);
  EXPECT_EQ(session.RowText(3), "╔═╗" + std::string(77, ' '));
  // terminfo's keys for TERM=xterm-256color are what TypeKey sends.
  session.TypeKey(Key::kF10);
  EXPECT_TRUE(session.WaitForText("key KEY_F(10)"));
  session.TypeKey(Key::kF1);
  EXPECT_TRUE(session.WaitForText("key KEY_F(1)"));
  session.Type("q");
  EXPECT_TRUE(session.ExitsWith(0));
  // The last picture stays readable after endwin.
  EXPECT_TRUE(session.WaitForText("probe ready"));
  EXPECT_TRUE(session.WaitForText("bye"));
}

TEST(PtySessionKeys, ReachTheProgramAsTerminalsSendThem) {
  struct Case {
    Key key;
    KeyEncoding encoding;
    const char* seen;  // as cat -v shows it
  };
  const Case cases[] = {
      {Key::kF1, KeyEncoding::kXterm, "^[OP"},
      {Key::kF2, KeyEncoding::kXterm, "^[OQ"},
      {Key::kF3, KeyEncoding::kXterm, "^[OR"},
      {Key::kF4, KeyEncoding::kXterm, "^[OS"},
      {Key::kF5, KeyEncoding::kXterm, "^[[15~"},
      {Key::kF6, KeyEncoding::kXterm, "^[[17~"},
      {Key::kF7, KeyEncoding::kXterm, "^[[18~"},
      {Key::kF8, KeyEncoding::kXterm, "^[[19~"},
      {Key::kF9, KeyEncoding::kXterm, "^[[20~"},
      {Key::kF10, KeyEncoding::kXterm, "^[[21~"},
      {Key::kF1, KeyEncoding::kVt220, "^[[11~"},
      {Key::kF4, KeyEncoding::kVt220, "^[[14~"},
      {Key::kF5, KeyEncoding::kVt220, "^[[15~"},
      {Key::kF1, KeyEncoding::kLinuxConsole, "^[[[A"},
      {Key::kF5, KeyEncoding::kLinuxConsole, "^[[[E"},
      {Key::kF6, KeyEncoding::kLinuxConsole, "^[[17~"},
      {Key::kF10, KeyEncoding::kLinuxConsole, "^[[21~"},
  };
  // Without echo, what shows is only what cat received.
  PtySession session(Shell("stty -echo; echo ready; exec cat -v"));
  // The script turns echo off before it prints this, so waiting here keeps typed keys from being
  // echoed beside cat's own output.
  ASSERT_TRUE(session.WaitForText("ready"));
  session.Type("plain text\r");
  for (const auto& c : cases) {
    session.TypeKey(c.key, c.encoding);
    // The terminal still collects input by lines, so the return hands the key's bytes to cat and
    // puts each key on its own row.
    session.Type("\r");
  }
  session.Type("last\r");
  ASSERT_TRUE(session.WaitForText("last"));
  EXPECT_EQ(session.RowText(2).substr(0, 11), "plain text ");
  // "ready" is on row 1 and the plain text on row 2, so the 17 cases fill rows 3 to 19. They must
  // fit the 25 rows, or scrolling would shift these numbers.
  int row = 3;
  for (const auto& c : cases) {
    // Both sides are cut to eight columns after padding, so "^[OP" must be followed by four blanks
    // and surplus bytes there fail the test. The longest sequence in the table shows as six
    // characters.
    EXPECT_EQ(session.RowText(row).substr(0, 8), (c.seen + std::string(8, ' ')).substr(0, 8))
        << "row " << row;
    ++row;
  }
}

TEST(PtySession, RunsSeveralSessionsSideBySide) {
  PtySession a(Shell("echo A ready; exec cat"));
  PtySession b(Shell("echo B ready; exec cat"));
  ASSERT_TRUE(b.WaitForText("B ready"));
  ASSERT_TRUE(a.WaitForText("A ready"));
  b.Type("to b\r");
  a.Type("to a\r");
  ASSERT_TRUE(a.WaitForText("to a\nto a"));  // the echo, then cat
  ASSERT_TRUE(b.WaitForText("to b\nto b"));
  EXPECT_THAT(a.ScreenText(), Not(HasSubstr("to b"))) << a.Describe();
  EXPECT_THAT(b.ScreenText(), Not(HasSubstr("to a"))) << b.Describe();
  // The terminal takes this as end of file only at the start of a line, which holds because the
  // return after "to a" finished the line before.
  a.Type("\x04");  // end of file ends cat
  EXPECT_TRUE(a.ExitsWith(0));
  EXPECT_TRUE(b.running());
}

TEST(PtySessionExit, ReportsHowTheProgramEnded) {
  struct Case {
    const char* script;
    ExitStatus status;
  };
  const Case cases[] = {
      {"exit 0", ExitStatus::Exited(0)},
      {"exit 3", ExitStatus::Exited(3)},
      {"kill -TERM $$", ExitStatus::Killed(SIGTERM)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession session(Shell(c.script));
    auto status = session.WaitForExit();
    ASSERT_TRUE(status.has_value()) << session.Describe();
    EXPECT_EQ(*status, c.status);
    EXPECT_FALSE(session.running());
  }
}

TEST(PtySessionExit, KeepsWhatTheProgramWroteLast) {
  PtySession session(Shell("printf 'first\\n\\033[1;33mlast words'; exit 0"));
  // The program is gone before the screen is read, so whatever it left in the pty must still be
  // fed to the screen after its exit.
  EXPECT_TRUE(session.ExitsWith(0));
  EXPECT_EQ(session.RowText(2).substr(0, 10), "last words");
  // Bold is kept apart from the colour, so this stays palette index 3 and does not become the
  // bright 11.
  EXPECT_EQ(session.Cell(2, 1).foreground, 3);
}

TEST(PtySessionExit, ExitsWithSaysWhatHappenedInstead) {
  PtySession session(Shell("echo failing; exit 3"));
  // The result is held in a variable instead of being asserted, so the expected failure can be
  // examined without failing this test.
  auto result = session.ExitsWith(0);
  EXPECT_FALSE(result);
  EXPECT_THAT(std::string(result.message()), HasSubstr("ended with exit code 3"))
      << result.message();
  EXPECT_THAT(std::string(result.message()), HasSubstr("failing")) << result.message();
}

TEST(PtySessionWait, FailureShowsTheWholeScreen) {
  PtySession session(Shell("echo hello there; exec cat"));
  ASSERT_TRUE(session.WaitForText("hello there"));
  // cat keeps the session open, so this wait runs into its time limit and not into the end of the
  // output, which has a different message.
  auto result = session.WaitForText("never shown", In(100ms));
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_THAT(message, HasSubstr("\"never shown\" did not appear within")) << message;
  EXPECT_THAT(message, HasSubstr(" 1|hello there")) << message;
  // Row 25 is blank here; its number shows that the message holds the screen down to its last row.
  EXPECT_THAT(message, HasSubstr("25|")) << message;
  EXPECT_THAT(message, HasSubstr("is running")) << message;
}

TEST(PtySessionWait, GivesUpAsSoonAsTheOutputEnds) {
  PtySession session(Shell("echo bye"));
  // The limit is far off; the wait must end with the program, not at it.
  const Deadline far = In(10min);
  auto result = session.WaitForText("never shown", far);
  ASSERT_FALSE(result);
  EXPECT_LT(Clock::now(), far);
  EXPECT_THAT(std::string(result.message()), HasSubstr("before the output of /bin/sh ended"))
      << result.message();
}

TEST(PtySessionStart, SetsTerminalEnvironmentAndDirectory) {
  BbsTree tree;  // any fresh directory will do
  // Settings of the shell that runs the tests must not reach the program.
  setenv("LINES", "50", 1);
  // Of the three variables expected as "none", `unset_env` names just HOME. LINES and NBCONSOLE
  // must be dropped by the session itself. `${NAME-none}` prints "none" for an unset variable but
  // not for an empty one.
  setenv("NBCONSOLE", "none", 1);
  SessionOptions options = Shell(
      "echo \"[$TERM] [$LANG] [$NB_EXTRA] [${LINES-none}] [${HOME-none}] [${NBCONSOLE-none}]\";"
      " pwd; stty size");
  options.working_dir = tree.data_dir();
  options.env["NB_EXTRA"] = "extra";
  options.unset_env = {"HOME"};
  PtySession session(std::move(options));
  // The program has its environment once the session is constructed, so the test process is
  // cleaned here, before an assertion can return early and leave the settings to later tests.
  unsetenv("LINES");
  unsetenv("NBCONSOLE");
  ASSERT_TRUE(session.ExitsWith(0));
  EXPECT_TRUE(session.WaitForText("[xterm-256color] [C.UTF-8] [extra] [none] [none] [none]"));
  std::string dir = tree.data_dir();
  dir.pop_back();  // pwd prints no final slash
  EXPECT_EQ(session.RowText(2).substr(0, dir.size()), dir);
  // `stty size` prints rows before columns.
  EXPECT_EQ(session.RowText(3).substr(0, 6), "25 80 ");
}

TEST(PtySessionStart, RefusesWhatCannotStart) {
  SessionOptions missing;
  missing.program = "/nonexistent/natterby";
  try {
    PtySession session(missing);
    // The constructor itself must throw; reaching this line means it reported a start that did not
    // happen.
    FAIL() << "started a missing program";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr("cannot run /nonexistent/natterby"))
        << error.what();
  }
  // The shell exists and the script would succeed, so the directory alone can make this start
  // fail.
  SessionOptions bad_dir = Shell("exit 0");
  bad_dir.working_dir = "/nonexistent/node1";
  EXPECT_THROW(PtySession session(bad_dir), std::runtime_error);
}

TEST(PtySession, KillsTheProgramWhenDestroyed) {
  pid_t pid;
  {
    PtySession session(Shell("echo started; exec sleep 600"));
    ASSERT_TRUE(session.WaitForText("started"));
    pid = session.pid();
    ASSERT_EQ(kill(pid, 0), 0);
  }
  // Signal 0 just asks whether the process exists. A killed child that nobody has waited for still
  // exists, so ESRCH shows that the destructor also collected it.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(BbsTreeDoorSys, PutsEachFieldOnItsLine) {
  BbsTree tree;
  DoorSys door;
  door.com_port = "COM2:";
  door.node = 3;
  door.name = "MARY ANN SMITH";
  door.security = 100;
  door.seconds_left = 1234;
  door.graphics = "RIP";
  door.birth_date = "12/31/70";
  door.main_dir = "C:\\BBS\\";
  door.general_dir = "C:\\BBS\\GEN\\";
  door.alias = "red baron";
  door.lines[nb::door_sys::kErrorCorrecting] = "N";
  const std::string path = tree.WriteDoorSys(door);
  EXPECT_EQ(path, tree.root() + "NODE3/DOOR.SYS");
  const auto lines = SplitLines(tree.ReadFile("NODE3/DOOR.SYS"), "\r\n");
  ASSERT_EQ(lines.size(), 52u);
  const std::pair<int, std::string> expected[] = {
      {1, "COM2:"},
      {4, "3"},
      {10, "MARY ANN SMITH"},
      {15, "100"},
      {18, "1234"},
      {19, "20"},
      {20, "RIP"},
      {32, "12/31/70"},
      {33, "C:\\BBS\\"},
      {34, "C:\\BBS\\GEN\\"},
      {36, "red baron"},
      {38, "N"},
  };
  for (const auto& [number, text] : expected) {
    EXPECT_EQ(lines[number - 1], text) << "line " << number;
  }
  // The split was at "\r\n" pairs, so a lone '\r' or '\n' would still be inside a line and is
  // caught here.
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(BbsTreeDoorSys, WritesLineFeedsAndShortFiles) {
  BbsTree tree;
  DoorSys door;
  door.line_end = LineEnd::kLf;
  door.line_count = 20;
  tree.WriteDoorSys(door);
  const std::string text = tree.ReadFile("NODE1/DOOR.SYS");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const auto lines = SplitLines(text, "\n");
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "COM0:");
  EXPECT_EQ(lines[19], "GR");
}

TEST(BbsTree, SetsUpANodeAndRemovesEverything) {
  // Kept outside the block because the path is still needed once the tree is destroyed.
  std::string root;
  {
    BbsTree tree;
    root = tree.root();
    tree.SetUpNode(DoorSys{}, {BbsTree::ConfigLine("NODEREC", "4"), "USEPROF"});
    const auto door = SplitLines(tree.ReadFile("NODE1/DOOR.SYS"), "\r\n");
    // The BBS paths of DOOR.SYS lead to the configuration.
    EXPECT_EQ(door[33], root);
    EXPECT_EQ(door[32], root);
    EXPECT_EQ(SplitLines(tree.ReadFile("NODE1/USERINFO.DAT"), "\r\n").size(), 18u);
    const auto config = SplitLines(tree.ReadFile("NATTERBY.CFG"), "\r\n");
    // The tree writes its two path lines first, then the given lines in their order. Keywords are
    // padded to nine columns, so values start in column 10.
    ASSERT_EQ(config.size(), 4u);
    EXPECT_EQ(config[0], "DATAPATH " + tree.data_dir());
    EXPECT_EQ(config[1], "MSGPATH  " + tree.msg_dir());
    EXPECT_EQ(config[2], "NODEREC  4");
    EXPECT_EQ(config[3], "USEPROF");
    EXPECT_LE(tree.data_dir().size(), 30u) << "must fit a configuration value";
    EXPECT_TRUE(std::filesystem::is_directory(tree.msg_dir()));

    // The door runs in its node's directory.
    SessionOptions options = tree.DoorSession(1, "/bin/sh");
    options.args = {"-c", "pwd; ls"};
    // Declared after the tree, the session is destroyed first, so its program is gone before the
    // directories are removed.
    PtySession session(std::move(options));
    // ls sorts the names and, writing to a terminal, sets them side by side with two spaces
    // between.
    EXPECT_TRUE(session.WaitForText("DOOR.SYS  USERINFO.DAT"));
    EXPECT_TRUE(session.WaitForText(root + "NODE1"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(BbsTree, RefusesConfigLinesThatDoNotFitTheColumns) {
  EXPECT_EQ(BbsTree::ConfigLine("MSGREC", "5"), "MSGREC   5");
  EXPECT_EQ(BbsTree::ConfigLine("R2TITLE", "The Lounge"), "R2TITLE  The Lounge");
  // Nine letters would fill the keyword's columns and leave no blank before the value.
  EXPECT_THROW(BbsTree::ConfigLine("DATAPATHS", "x"), std::invalid_argument);
  // One character over the 30 that a value may have, the same limit the data directory is held to
  // above.
  EXPECT_THROW(BbsTree::ConfigLine("DATAPATH", std::string(31, 'x')), std::invalid_argument);
}

}  // namespace
}  // namespace nbtest

// A local session as the sysop meets it: the door on the console of a pty,
// in a temporary BBS tree holding the shipped prompt and display files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <random>
#include <regex>
#include <string>

#include "config/door_sys_format.h"
#include "harness/bbs_tree.h"
#include "harness/door_node.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the door program on a pseudo-terminal and judges it by the text on the screen, its exit
// status and the files left in tree_. A usual test calls Start, gets past the welcome with
// PassWelcome, acts, and ends the session with F10 or a signal. Where the door stops early,
// PassWelcome is skipped and the test waits for the message instead. Tests that must change the
// tree before the process runs call tree_.SetUpNode and build the PtySession themselves. Refusals
// and errors also exit with 0, so only the screen and the logs tell the outcomes apart.
constexpr const char* kKicked = "The sysop has ended your chat session.";
constexpr const char* kGoodbye = "Thanks for chatting.";

class DoorSession : public DoorNodeTest {
 protected:
  PtySession Start(const DoorSys& door = {}, const std::vector<std::string>& config = {}) {
    return StartNode(door, config);
  }
};

TEST_F(DoorSession, WelcomeInColourThenF10EndsTheSession) {
  PtySession door = Start();
  PassWelcome(door);
  const int row = door.screen().RowOf(kBanner);
  // Rows count from 1 and 0 means not found. This is an ASSERT because the attribute lookups below
  // need a real row.
  ASSERT_GT(row, 0);
  EXPECT_EQ(door.PcAttributeAt(row, 1), 0x0B) << door.Describe();   // "Natterby" bright cyan
  EXPECT_EQ(door.PcAttributeAt(row, 34), 0x0F) << door.Describe();  // "Velmorasoft" white
  EXPECT_TRUE(door.WaitForText("Node: 1"));                         // status line 2
  // The high digit is the background and the low one the foreground: 0x1F is 15, white, on 1,
  // blue. Row 25 is the bottom of the screen.
  EXPECT_EQ(door.PcAttributeAt(25, 2), 0x1F);

  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.WaitForText(kKicked));
  EXPECT_TRUE(door.WaitForText(kGoodbye));
  EXPECT_TRUE(door.ExitsWith(0));

  const std::string log = tree_.ReadFile("DATA/NTRBLOG.1");
  EXPECT_EQ(log.substr(0, 5), "---\r\n");
  // The leading line end ties the time stamp to the start of a log line. The digits are checked
  // for shape, not range: a month of 19 would match.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\r\n[01][0-9]/[0-3][0-9]/20[0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]: "
                      "Entering Main Program Loop\\.\r\n")))
      << log;
  EXPECT_THAT(log, HasSubstr(": Exiting Main Program Loop.\r\n")) << log;
  // Comparing the whole file proves that nothing was logged as an error after the opening line.
  EXPECT_EQ(tree_.ReadFile("DATA/NTRBERR.1"), "---\r\n");
}

// F10 arrives as 0 and 68 whichever terminal the sysop sits at.
class F10Encoding : public DoorSession, public ::testing::WithParamInterface<KeyEncoding> {};

TEST_P(F10Encoding, KicksTheCaller) {
  PtySession door = Start();
  PassWelcome(door);
  door.TypeKey(Key::kF10, GetParam());
  EXPECT_TRUE(door.WaitForText(kKicked));
  EXPECT_TRUE(door.ExitsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Terminals, F10Encoding,
                         ::testing::Values(KeyEncoding::kXterm, KeyEncoding::kVt220,
                                           KeyEncoding::kLinuxConsole));

TEST_F(DoorSession, ResizesAndCtrlLRepaintTheWholeScreen) {
  PtySession door = Start();
  PassWelcome(door);
  ASSERT_TRUE(door.WaitForText("Node: 1"));
  // 25 by 80 comes last because the checks after the loop look at row 25 again.
  for (const auto& [rows, columns] : {std::pair{10, 40}, {60, 200}, {25, 80}}) {
    // Forgetting the screen before each resize means that text found later must have been painted
    // after it.
    door.ForgetScreen();
    door.Resize(rows, columns);
    // The pause keeps the sizes apart; window-change signals sent back to back can merge into one.
    door.PumpUntil(In(std::chrono::milliseconds(300)));
  }
  EXPECT_TRUE(door.WaitForText(kBanner));
  EXPECT_TRUE(door.WaitForText("Node: 1"));
  EXPECT_EQ(door.PcAttributeAt(25, 2), 0x1F);

  // Without this the banner left by the last resize would satisfy the waits, whether or not Ctrl-L
  // did anything.
  door.ForgetScreen();
  door.Type("\x0c");  // Ctrl-L
  EXPECT_TRUE(door.WaitForText(kBanner));
  EXPECT_TRUE(door.WaitForText("Node: 1"));
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(DoorSession, NoLogLeavesOnlyTheErrorLog) {
  PtySession door = Start({}, {BbsTree::ConfigLine("NOLOG")});
  PassWelcome(door);
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0));
  // The log must not exist at all; an empty one would fail here.
  EXPECT_FALSE(tree_.Exists("DATA/NTRBLOG.1"));
  EXPECT_EQ(tree_.ReadFile("DATA/NTRBERR.1"), "---\r\n");
}

TEST_F(DoorSession, LinuxDoorSysWorksLikeADosOne) {
  // As a Linux BBS writes it for a native door: LF line ends, "COM0:",
  // POSIX directories ending in "/", and the short form padded to line 34.
  DoorSys door;
  door.line_end = LineEnd::kLf;
  door.line_count = 34;
  door.lines[nb::door_sys::kBirthDate] = "";
  PtySession session = Start(door);
  PassWelcome(session);
  session.TypeKey(Key::kF10);
  EXPECT_TRUE(session.ExitsWith(0));
}

TEST_F(DoorSession, ShortDoorSysFindsTheConfigurationHere) {
  // Without lines 33 and 34 the configuration is looked for in the node's
  // own directory.
  DoorSys door;
  door.line_end = LineEnd::kLf;
  door.line_count = 31;
  tree_.SetUpNode(door);
  // The file has to be in NODE1 before the process starts, so Start, which sets up and launches in
  // one call, does not fit.
  tree_.WriteFile("NODE1/NATTERBY.CFG", tree_.ReadFile("NATTERBY.CFG"));
  SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
  options.env["NBCONSOLE"] = "stdio";
  PtySession session(options);
  PassWelcome(session);
  session.TypeKey(Key::kF10);
  EXPECT_TRUE(session.ExitsWith(0));
}

TEST_F(DoorSession, HangupEndsTheSessionThroughItsShutdown) {
  for (int signal_number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    PtySession door = Start();
    PassWelcome(door);
    // Waits for the status line so that the signal reaches a session already running.
    ASSERT_TRUE(door.WaitForText("Node: 1"));
    door.Kill(signal_number);
    EXPECT_TRUE(door.WaitForText("The connection has been lost."));
    EXPECT_TRUE(door.WaitForText("Error Type 254 at "));
    EXPECT_TRUE(door.ExitsWith(0));
  }
}

TEST_F(DoorSession, HostileConfigurationStillRuns) {
  std::string junk;
  // The seed is fixed and mt19937 is fully specified by the standard, so each run gets the same
  // bytes. The cast keeps the low eight bits, so NULs and line ends can occur.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    junk.push_back(static_cast<char>(random()));
  }
  // Three kinds of bad line: an overlong word, arbitrary bytes, and a number of 9000 digits that
  // no integer type holds.
  PtySession door =
      Start({}, {std::string(10000, 'X'), junk, "MAXLINES " + std::string(9000, '9')});
  PassWelcome(door);
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(DoorSession, RandomDoorSysEndsCleanly) {
  tree_.SetUpNode();
  std::string junk;
  std::mt19937 random(11);
  for (int i = 0; i < 4000; ++i) {
    junk.push_back(static_cast<char>(random()));
  }
  // Must follow SetUpNode, which would otherwise put a well-formed DOOR.SYS over the junk.
  tree_.WriteFile("NODE1/DOOR.SYS", junk);
  SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
  options.env["NBCONSOLE"] = "stdio";
  PtySession door(options);
  // Line 34 is junk too, so no configuration is found there.
  EXPECT_TRUE(door.WaitForText("Error Type 2 at "));
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(DoorSession, ExtremeTimeAllowancesStillRun) {
  // One allowance is already used up, the other is about 1157 days; both must still reach the
  // welcome.
  for (int seconds : {-5, 99999999}) {
    SCOPED_TRACE(seconds);
    DoorSys drop;
    drop.seconds_left = seconds;
    PtySession door = Start(drop);
    PassWelcome(door);
    door.TypeKey(Key::kF10);
    EXPECT_TRUE(door.ExitsWith(0));
  }
}

}  // namespace
}  // namespace nbtest

namespace nbtest {
namespace {

TEST_F(DoorSession, NodeNumbersWithoutARecordAreRefused) {
  // 0 lies below the first record, 11 is one past the last, and 300 does not even fit in a byte.
  for (int node : {0, 300, 11}) {  // NODEREC defaults to 10
    SCOPED_TRACE(node);
    DoorSys drop;
    drop.node = node;
    PtySession door = Start(drop);
    EXPECT_TRUE(door.WaitForText("has no record in"));
    EXPECT_TRUE(door.ExitsWith(0));
    EXPECT_THAT(door.ScreenText(), Not(HasSubstr("Error Type"))) << door.Describe();
  }
  // Checked after all three starts: a refused node must not create the node file either.
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBNODE.DTA"));
}

TEST_F(DoorSession, OversizedStreamRingsAreRefused) {
  // 20 nodes times 4096 bytes is 81920, over the limit. With the default of 10 nodes the same
  // length gives 40960, so both settings are needed.
  PtySession door =
      Start({}, {BbsTree::ConfigLine("NODEREC", "20"), BbsTree::ConfigLine("STRMLEN", "4096")});
  EXPECT_TRUE(door.WaitForText("must stay below 65536"));
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(DoorSession, TwoNodesShareTheNodeFileAndEachBlanksItsRecord) {
  DoorSys first;
  DoorSys second;
  second.node = 2;
  second.name = "MARY SMITH";
  PtySession one = Start(first);
  PassWelcome(one);
  AnswerFirstVisit(one);
  PtySession two = Start(second);
  PassWelcome(two);
  AnswerFirstVisit(two);
  ASSERT_TRUE(two.WaitForText("John Q is here with you."));
  const std::string nodes = tree_.ReadFile("MSGS/NTRBNODE.DTA");
  // The file has its full size, ten records of 256 bytes, with only two nodes on.
  ASSERT_EQ(nodes.size(), 10u * 256);
  // A name is stored as a length byte and its text, from offset 1 of the record: 6 and "John Q"
  // make 7 bytes. Node 2's record starts at 256, so its name is at 257.
  EXPECT_EQ(nodes.substr(1, 7), std::string("\x06John Q", 7));
  EXPECT_EQ(nodes.substr(257, 11), std::string("\x0aMary Smith", 11));

  one.TypeKey(Key::kF10);
  EXPECT_TRUE(one.ExitsWith(0));
  // One node leaves by F10 and the other by hangup, so both ways out must blank the record.
  two.Kill(SIGHUP);
  EXPECT_TRUE(two.ExitsWith(0));
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBNODE.DTA"), std::string(10 * 256, '\0'));
  // Both callers' comings and goings went round the message ring.
  const std::string ring = tree_.ReadFile("MSGS/NTRBMSGS.DTA");
  EXPECT_EQ(ring.size(), 100u * 256);
  // Slots count from 1: two arrivals and two departures fill 1 to 4, which leaves 5.
  EXPECT_EQ(static_cast<unsigned char>(ring[0]), 5);  // next slot after four notices
}

}  // namespace
}  // namespace nbtest

namespace nbtest {
namespace {

TEST_F(DoorSession, PortsThatCannotBeOpenedEndNormally) {
  // The illegal names are paired with /dev/null, which can be opened, so the name alone must cause
  // the refusal. COM1 is a good name on a missing device.
  struct Case {
    const char* program;
    const char* line1;
    const char* line;  // NBLINE
    const char* shown;
  } cases[] = {
      {NATTERBY_PATH, "COM1:", "/nonexistent/ttyS0", "Error Opening Port."},
      {NATTERBY_PATH, "COM9", "/dev/null", "Illegal Com Port: COM9"},
      {NATTERBY_PATH, "LPT1:", "/dev/null", "Illegal Com Port: LPT1:"},
      // The FOSSIL driver serves COM1 to COM4 only.
      {NATTERBYF_PATH, "COM5", "/dev/null", "Error Opening Port."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    DoorSys drop;
    drop.com_port = c.line1;
    tree_.SetUpNode(drop);
    SessionOptions options = tree_.DoorSession(1, c.program);
    options.env["NBCONSOLE"] = "stdio";
    options.env["NBLINE"] = c.line;  // keeps the console on the pty
    PtySession door(options);
    EXPECT_TRUE(door.WaitForText(c.shown));
    EXPECT_TRUE(door.ExitsWith(0));
    // These endings are plain messages, not the numbered error report a lost connection gives.
    EXPECT_THAT(door.ScreenText(), Not(HasSubstr("Error Type"))) << door.Describe();
  }
}

TEST_F(DoorSession, ALineWithNoCallerOnItIsNoCarrier) {
  for (const char* program : {NATTERBY_PATH, NATTERBYF_PATH}) {
    SCOPED_TRACE(program);
    DoorSys drop;
    drop.com_port = "COM1:";
    drop.lines[nb::door_sys::kLockedRate] = "9600";  // a rate the FOSSIL driver takes
    tree_.SetUpNode(drop);
    SessionOptions options = tree_.DoorSession(1, program);
    options.env["NBCONSOLE"] = "stdio";
    // Unlike the ports above, this one opens; the loss shows only when the line is used, and ends
    // in the same error 254 as a hangup.
    options.env["NBLINE"] = "/dev/null";  // at its end at once
    PtySession door(options);
    EXPECT_TRUE(door.WaitForText("NO CARRIER"));
    EXPECT_TRUE(door.WaitForText("Error Type 254 at "));
    EXPECT_TRUE(door.ExitsWith(0));
  }
}

}  // namespace
}  // namespace nbtest

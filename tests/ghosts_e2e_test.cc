// Nodes that die and nodes started twice, between real doors: a node killed
// with SIGKILL is gone from every other node within one periodic check, and
// a second process for a running node is turned away.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/caller_terminal.h"
#include "harness/chat_nodes.h"
#include "harness/host_tools.h"
#include "harness/older_door.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

// One periodic check (2.5 seconds) and the pause before a message, with
// room for a check that comes late on a loaded machine: in a sanitized run
// on two cores a split-screen node's redraw took longer than 3.5 seconds.
constexpr std::chrono::milliseconds kGoneWithin{6000};

class GhostsE2e : public ChatNodesTest {
 protected:
  std::string StoredRecord(int node) {
    return tree_.ReadFile("MSGS/NTRBNODE.DTA").substr((node - 1) * 256, 256);
  }
  // natterby-sysop's output, both streams.
  std::string Tool(const std::string& arguments) { return SysopTool(arguments).output; }
  void KillNode(int node) {
    Node(node).Kill(SIGKILL);
    ASSERT_TRUE(Node(node).WaitForExit().has_value());
  }
  // Whether `text` stands in one of the split screen's windows, rows 1 to
  // 22: the message line under them may still tell of the lost connection.
  bool InAWindow(int node, std::string_view text) {
    constexpr int kLastWindowRow = 22;
    const int row = RowOf(node, text);
    return row != 0 && row <= kLastWindowRow;
  }
};

TEST_F(GhostsE2e, ANodeKilledInTheMainChannelDepartsOnceAndIsListedNoMore) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Enter(3, kCarl);
  ForgetScreens();
  KillNode(2);
  for (int node : {1, 3}) {
    EXPECT_TRUE(WaitFor(node, "Bob Smith has lost the connection.", In(kGoneWithin))) << node;
  }
  EXPECT_EQ(StoredRecord(2), std::string(256, '\0'));
  Type(1, "/USERS\r");
  ASSERT_TRUE(WaitFor(1, "Who is on line, node by node"));
  ASSERT_TRUE(WaitFor(1, "Node 3: Carl Jones"));
  Type(1, "/bob are you there\r");
  EXPECT_TRUE(WaitFor(1, "There is nobody of that name in this channel."));
  EXPECT_EQ(CountOf(1, "Node 2:"), 0) << Node(1).Describe();
  // Lines said after the departure: each node has met everything before.
  Type(1, "ann after\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: ann after"));
  Type(3, "carl after\r");
  ASSERT_TRUE(WaitFor(1, "Carl Jones: carl after"));
  for (int node : {1, 3}) {
    EXPECT_EQ(CountOf(node, "Bob Smith has lost the connection."), 1) << Node(node).Describe();
  }
}

TEST_F(GhostsE2e, APrivateChatWhosePartnerIsKilledEndsAtTheNextCheck) {
  ASSERT_NO_FATAL_FAILURE(PrivateChatOfTwo());
  KillNode(2);
  EXPECT_TRUE(WaitFor(1, "Your private chat with Bob Smith has ended.", In(kGoneWithin)))
      << Node(1).Describe();
  EXPECT_TRUE(WaitFor(1, "You are in the main channel."));
  EXPECT_EQ(StoredRecord(2), std::string(256, '\0'));
}

TEST_F(GhostsE2e, AKilledSplitScreenMemberLosesItsWindowEverywhere) {
  ASSERT_NO_FATAL_FAILURE(SplitScreenOfThree());
  Settle();
  KillNode(3);
  // Two windows of eleven rows: the second heading on row 12.
  EXPECT_TRUE(WaitUntil([&] { return RowOf(1, "Bob Smith") == 12 && !InAWindow(1, "Carl"); },
                        In(kGoneWithin)))
      << Node(1).Describe();
  EXPECT_TRUE(WaitUntil([&] { return RowOf(2, "Ann Arbor") == 12 && !InAWindow(2, "Carl"); },
                        In(kGoneWithin)))
      << Node(2).Describe();
}

TEST_F(GhostsE2e, ASecondProcessForARunningNodeIsTurnedAway) {
  Enter(1, kAnn);
  Enter(2, kBob);
  const std::string running = StoredRecord(1);
  PtySession second(tree_.DoorSession(1, NATTERBY_PATH));
  ASSERT_TRUE(second.ExitsWith(0)) << second.Describe();
  EXPECT_TRUE(
      second.screen().Contains("Node 1 is in use by process " + std::to_string(Node(1).pid())))
      << second.Describe();
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBERR.1"), HasSubstr("Node 1 is in use"));
  EXPECT_EQ(StoredRecord(1), running);
  Type(2, "/ann still here?\r");
  EXPECT_TRUE(WaitFor(1, "Bob Smith whispers: still here?"));
  EXPECT_TRUE(WaitFor(2, "You whispered to Ann Arbor."));
}

// The second process was given the running node's own line: it must not
// read from it, write to it or hang it up.
TEST_F(GhostsE2e, ASecondProcessLeavesTheRunningNodesLineAlone) {
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  const NodeStart start = OnCom1(caller.line_path(), NATTERBY_PATH, "38400");
  Launch(1, kAnn, start);
  CallerEnters(caller);
  Enter(2, kBob);
  SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
  for (const auto& [key, value] : start.env) {
    options.env[key] = value;
  }
  PtySession second(options);
  ASSERT_TRUE(second.ExitsWith(0)) << second.Describe();
  EXPECT_TRUE(second.screen().Contains("Node 1 is in use")) << second.Describe();
  caller.Type("/bob still on the line\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor whispers: still on the line"));
  Type(2, "/ann heard you\r");
  ASSERT_TRUE(CallerSees(caller, "Bob Smith whispers: heard you"));
  EXPECT_FALSE(caller.screen().Contains("not available")) << caller.screen().Dump();
  EXPECT_TRUE(Node(1).running());
}

// socat's fork serves every connection with a door in the same node: while
// one caller is in the chat the next, at Debian's telnet, reads why the
// line closes, and the first caller goes on.
TEST_F(GhostsE2e, TheNextCallerOfAForkingServerIsToldTheNodeIsInUse) {
  NodeStart start = OnCom1("stdio");
  start.door.node = 1;
  start.door.name = kAnn;
  tree_.SetUpNode(start.door, {});
  const int port = FreeTcpPort();
  SessionOptions server = tree_.DoorSession(1, "/usr/bin/socat");
  server.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                 std::string("EXEC:") + NATTERBY_PATH + ",nofork"};
  server.env["NBLINE"] = "stdio";
  server.env["NBCONSOLE"] = "none";
  nodes_[10] = std::make_unique<PtySession>(server);
  ASSERT_TRUE(WaitUntil([&] { return SomethingListensOn(port); }));
  SessionOptions telnet;
  telnet.program = "/usr/bin/telnet";
  telnet.args = {"127.0.0.1", std::to_string(port)};
  nodes_[1] = std::make_unique<PtySession>(telnet);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  nodes_[2] = std::make_unique<PtySession>(telnet);
  EXPECT_TRUE(WaitFor(2, "Connection closed by foreign host.")) << Node(2).Describe();
  EXPECT_TRUE(Node(2).screen().Contains("Node 1 is in use.")) << Node(2).Describe();
  EXPECT_TRUE(Node(2).screen().Contains("The chat is not available just now."))
      << Node(2).Describe();
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBLOG.1"), HasSubstr(": Session ended: the node is in use."));
  Type(1, "\r");
  EXPECT_TRUE(WaitFor(1, kHandleQuestion)) << Node(1).Describe();
}

// The sysop's view from the shell: node 1 stopped (so that nobody clears
// the ghost meanwhile), node 2 killed.
TEST_F(GhostsE2e, TheSysopToolSeesTheGhostAndClearsItButNotALiveNode) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Node(1).Kill(SIGSTOP);
  KillNode(2);
  const std::string tree = " " + tree_.root();
  std::string who = Tool("who" + tree);
  EXPECT_THAT(who, HasSubstr("   1  live   in channel                 Ann Arbor")) << who;
  EXPECT_THAT(who, HasSubstr("   2  ghost  in channel                 Bob Smith")) << who;
  const std::string json = Tool("who --json" + tree);
  EXPECT_THAT(json,
              HasSubstr("\"handle\": \"Ann Arbor\", \"channel\": 0, \"where\": \"main channel\""))
      << json;
  EXPECT_THAT(json, HasSubstr("\"pid\": " + std::to_string(Node(1).pid()) + "}")) << json;
  EXPECT_THAT(json, HasSubstr("{\"node\": 2, \"state\": \"in channel\", \"held\": \"ghost\""))
      << json;
  EXPECT_THAT(Tool("clear 1" + tree), HasSubstr("node 1 is live"));
  // The sysop reads what the callers read.
  EXPECT_THAT(Tool("clear 2" + tree),
              HasSubstr("node 2 cleared: Bob Smith has lost the connection"));
  Node(1).Kill(SIGCONT);
  EXPECT_TRUE(WaitFor(1, "Bob Smith has lost the connection."));
  Settle();
  EXPECT_EQ(CountOf(1, "Bob Smith has lost the connection."), 1) << Node(1).Describe();
  EXPECT_EQ(StoredRecord(2), std::string(256, '\0'));
}

// An upgrade with callers on: a door built before the own-record locks,
// which never locks its record, on node 1 beside today's on node 2. For
// four periodic checks of each, neither takes the other for a ghost.
TEST_F(GhostsE2e, AnOlderDoorsCallerBesideTodaysIsNeitherThrownOutNorToldGone) {
  const OlderDoor older = FindOlderDoor();
  if (!older.found()) {
    GTEST_SKIP() << older.why;
  }
  NodeStart start;
  start.program = older.natterby;
  Enter(1, kAnn, start);
  Enter(2, kBob);
  ForgetScreens();
  for (int round = 1; round <= 4; ++round) {
    const std::string from_ann = "ann line " + std::to_string(round);
    const std::string from_bob = "bob line " + std::to_string(round);
    Type(1, from_ann + "\r");
    Type(2, from_bob + "\r");
    EXPECT_TRUE(WaitFor(2, "Ann Arbor: " + from_ann)) << Node(2).Describe();
    EXPECT_TRUE(WaitFor(1, "Bob Smith: " + from_bob)) << Node(1).Describe();
    Settle(std::chrono::milliseconds(2600));
  }
  // Both checked four times over; what either said last arrives.
  Type(1, "ann after\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: ann after")) << Node(2).Describe();
  Type(2, "bob after\r");
  ASSERT_TRUE(WaitFor(1, "Bob Smith: bob after")) << Node(1).Describe();
  for (int node : {1, 2}) {
    EXPECT_TRUE(Node(node).running()) << node;
    EXPECT_EQ(CountOf(node, "has lost the connection"), 0) << Node(node).Describe();
    EXPECT_EQ(CountOf(node, "Your time for this call is up"), 0) << Node(node).Describe();
  }
  EXPECT_EQ(StoredRecord(1).substr(2, 9), "Ann Arbor");
  const std::string who = Tool("who " + tree_.root());
  EXPECT_THAT(who, HasSubstr("   1  older  in channel                 Ann Arbor")) << who;
  EXPECT_THAT(who, HasSubstr("   2  live   in channel                 Bob Smith")) << who;
}

// As a node stopped while it blanks a ghost: this test holds the first
// byte of the ghost's record lock, as a clearer does. The other node still reads
// the ghost as gone and tells it once; a new caller on the ghost's node is
// not turned away, and its door takes the lock once it is let go.
TEST_F(GhostsE2e, AClearerStoppedInItsBlankKeepsNeitherTheToldNorTheNewCallerWaiting) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Node(1).Kill(SIGSTOP);
  KillNode(2);
  const int stopped = open((tree_.root() + "MSGS/NTRBNODE.DTA").c_str(), O_RDWR);
  ASSERT_GE(stopped, 0);
  struct flock record = {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 256;  // node 2's record, its first byte as a clearer holds it
  record.l_len = 1;
  ASSERT_EQ(fcntl(stopped, F_OFD_SETLK, &record), 0);
  Node(1).Kill(SIGCONT);
  EXPECT_TRUE(WaitFor(1, "Bob Smith has lost the connection.", In(kGoneWithin)))
      << Node(1).Describe();

  Enter(2, kCarl);
  Type(2, "carl is in\r");
  EXPECT_TRUE(WaitFor(1, "Carl Jones: carl is in")) << Node(1).Describe();
  close(stopped);
  const std::string tree = " " + tree_.root();
  EXPECT_TRUE(WaitUntil([&] {
    return Tool("who" + tree).find("   2  live   in channel                 Carl Jones") !=
           std::string::npos;
  })) << Tool("who" + tree);
  Type(1, "ann after\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: ann after")) << Node(2).Describe();
  EXPECT_EQ(CountOf(1, "Bob Smith has lost the connection."), 1) << Node(1).Describe();
  EXPECT_EQ(CountOf(1, "Carl Jones has lost the connection."), 0) << Node(1).Describe();
  EXPECT_TRUE(Node(2).running());
}

// As a node stopped inside its append: this test holds the message file's
// append lock. The other node goes on answering its caller, tells them,
// and posts the held line once the lock is free.
TEST_F(GhostsE2e, ALockKeptByAStoppedNodeHoldsTheLineButNotTheCaller) {
  Enter(1, kAnn);
  Enter(2, kBob);
  const std::string ring = tree_.root() + "MSGS/NTRBMSGS.DTA";
  const int stuck = open(ring.c_str(), O_RDWR);
  ASSERT_GE(stuck, 0);
  struct flock append = {};
  append.l_type = F_WRLCK;
  append.l_whence = SEEK_SET;
  append.l_len = 256;
  ASSERT_EQ(fcntl(stuck, F_OFD_SETLK, &append), 0);
  Type(1, "are you there\r");
  Type(1, "still typing");
  EXPECT_TRUE(WaitFor(1, "still typing", In(std::chrono::seconds(1)))) << Node(1).Describe();
  EXPECT_TRUE(WaitFor(1, "The chat is held up", In(std::chrono::seconds(6)))) << Node(1).Describe();
  EXPECT_FALSE(Node(2).screen().Contains("are you there")) << Node(2).Describe();
  close(stuck);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: are you there"));
  // The half-typed line goes next: a second copy of the held one would
  // stand before it.
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: still typing"));
  EXPECT_EQ(CountOf(2, "Ann Arbor: are you there"), 1) << Node(2).Describe();
}

// The data directory (profiles, logs) turns read-only under a session:
// the node file can still take the blank, so nobody keeps listing the
// caller, and the caller hears that the profile was not saved.
TEST_F(GhostsE2e, AReadOnlyDataDirectoryStillBlanksTheRecordAndTellsTheCaller) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "remounting the data directory read-only needs root";
  }
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  Launch(1, kAnn, OnCom1(caller.line_path(), NATTERBY_PATH, "38400"));
  CallerEnters(caller);
  Enter(2, kBob);
  const std::string data = tree_.root() + "DATA";
  if (std::system(("mount --bind " + data + " " + data +
                   " 2>/dev/null && mount -o remount,ro,bind " + data + " 2>/dev/null")
                      .c_str()) != 0) {
    std::system(("umount " + data + " 2>/dev/null").c_str());
    GTEST_SKIP() << "this machine does not let the test remount " << data;
  }
  caller.Type("/QUIT\r");
  const bool ended = Node(1).ExitsWith(0);
  Settle();
  ASSERT_EQ(std::system(("umount " + data).c_str()), 0);
  EXPECT_TRUE(ended) << Node(1).Describe();
  EXPECT_EQ(StoredRecord(1), std::string(256, '\0'));
  EXPECT_TRUE(caller.screen().Contains("Your profile could not be saved"))
      << caller.screen().Dump();
  EXPECT_TRUE(caller.screen().Contains("Error Type 150")) << caller.screen().Dump();
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has left the chat."));
}

// A start on a full data directory ends before the caller's line is
// opened: the caller still hears that the chat is closed.
TEST_F(GhostsE2e, AStartOnAFullDataDirectoryTellsTheCallerTheChatIsClosed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small data directory needs root";
  }
  const std::string data = tree_.root() + "DATA";
  const std::string fill = "cp -a " + data + " " + data + ".kept && mount -t tmpfs -o size=512k " +
                           "none " + data + " 2>/dev/null && cp -a " + data + ".kept/. " + data +
                           " && (dd if=/dev/zero of=" + data + "/FILLER bs=4k 2>/dev/null; true)";
  if (std::system(fill.c_str()) != 0) {
    std::system(("umount " + data + " 2>/dev/null").c_str());
    GTEST_SKIP() << "this machine does not let the test mount " << data;
  }
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  Launch(1, kAnn, OnCom1(caller.line_path(), NATTERBY_PATH, "38400"));
  const bool ended = Node(1).ExitsWith(0);
  const bool told = CallerSees(caller, "The chat is not available just now.");
  ASSERT_EQ(std::system(("umount " + data).c_str()), 0);
  EXPECT_TRUE(ended) << Node(1).Describe();
  EXPECT_TRUE(told) << caller.screen().Dump() << Node(1).Describe();
}

}  // namespace
}  // namespace nbtest

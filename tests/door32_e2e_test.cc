// A Linux BBS that starts native doors with door32.sys alone: the caller on
// an inherited descriptor (a telnet socket or a serial terminal) or at the
// console, chatting with a node started the usual way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/chat_nodes.h"
#include "harness/host_tools.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The banner's full block, as UTF-8 and as the CP437 byte.
constexpr std::string_view kBlockUtf8 = "\u2588";
constexpr std::string_view kBlockCp437 = "\xdb";

// door32.sys as a BBS writes it: lower-case name, CR LF, eleven lines.
std::string Door32Text(int comm_type, int descriptor, int node) {
  const std::string lines[] = {std::to_string(comm_type),
                               std::to_string(descriptor),
                               "38400",
                               "Harbour Lights BBS",
                               "7",
                               "Ann Arbor",
                               "Annie",
                               "100",
                               "60",
                               "1",
                               std::to_string(node)};
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

class Door32E2e : public ChatNodesTest {
 protected:
  // Node 1 with door32.sys alone in its directory, started with the
  // descriptors handed over.
  PtySession& StartWithDoor32(int comm_type, int descriptor,
                              std::vector<std::pair<int, int>> descriptors = {}) {
    DoorSys door;
    door.node = 1;
    tree_.SetUpNode(door, {});
    std::filesystem::remove(tree_.NodeDir(1) + "DOOR.SYS");
    std::filesystem::remove(tree_.NodeDir(1) + "USERINFO.DAT");
    tree_.WriteFile("NODE1/door32.sys", Door32Text(comm_type, descriptor, 1));
    SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
    options.env["NBCONSOLE"] = "stdio";
    // A BBS sets none of the door's own variables: the charset is the door's default.
    options.unset_env.push_back("NBCHARSET");
    options.descriptors = std::move(descriptors);
    auto session = std::make_unique<PtySession>(options);
    PtySession& started = *session;
    nodes_[1] = std::move(session);
    return started;
  }
  // The caller on the line and Bob at node 2 hear each other.
  void ChatOnTheLine(CallerTerminal& caller) {
    CallerEnters(caller);
    Enter(2, kBob);
    caller.Type("hello from door32\r");
    EXPECT_TRUE(WaitFor(2, "Ann Arbor: hello from door32"));
    Type(2, "nice to meet you\r");
    EXPECT_TRUE(CallerSees(caller, "Bob Smith: nice to meet you"));
  }
};

TEST_F(Door32E2e, ATelnetCallerOnAnInheritedSocket) {
  CallerTerminal caller(CallerTerminal::Kind::kSocket);
  pumps_.push_back([&] { caller.Pump(); });
  StartWithDoor32(2, 3, {{caller.door_end(), 3}});
  ASSERT_NO_FATAL_FAILURE(ChatOnTheLine(caller));
  // Telnet is spoken on the socket: the door offered to echo.
  EXPECT_THAT(caller.received(), HasSubstr("\xff\xfb\x01"));
  caller.HangUp();
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
  EXPECT_TRUE(Node(1).ExitsWith(0));
}

// With NBCHARSET unset the door asks an ANSI caller's terminal: telnet in
// a tmux pane with a UTF-8 locale, called through a BBS that hands the door
// the socket as descriptor 0, sees the banner's blocks as their glyphs.
TEST_F(Door32E2e, ACallerFromAUtf8TerminalSeesTheBannersBlocksAsGlyphs) {
  ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
  DoorSys door;
  door.node = 1;
  tree_.SetUpNode(door, {});
  std::filesystem::remove(tree_.NodeDir(1) + "DOOR.SYS");
  tree_.WriteFile("NODE1/door32.sys", Door32Text(2, 0, 1));
  const int port = FreeTcpPort();
  SessionOptions bbs = tree_.DoorSession(1, "/usr/bin/socat");
  bbs.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
              std::string("EXEC:") + NATTERBY_PATH + ",nofork"};
  bbs.env["NBCONSOLE"] = "none";
  bbs.unset_env.push_back("NBCHARSET");
  nodes_[1] = std::make_unique<PtySession>(bbs);
  ASSERT_TRUE(WaitUntil([&] { return SomethingListensOn(port); }));
  const std::string tmux =
      "/usr/bin/tmux -L natterby-door32-" + std::to_string(getpid()) + " -f /dev/null ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 'LANG=C.UTF-8 telnet 127.0.0.1 " +
                         std::to_string(port) + "'")
                            .c_str()),
            0);
  std::string pane;
  const bool shown = WaitUntil([&] {
    pane = RunCommand(tmux + "capture-pane -p").output;
    return pane.find("-- More --") != std::string::npos;
  });
  std::system((tmux + "kill-server").c_str());
  ASSERT_TRUE(shown) << pane;
  EXPECT_THAT(pane, HasSubstr(std::string(kBlockUtf8) + "   " + std::string(kBlockUtf8))) << pane;
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBLOG.1"), HasSubstr("The caller's terminal speaks UTF-8."));
}

// A terminal that does not answer the question keeps the CP437 bytes.
TEST_F(Door32E2e, ATerminalThatDoesNotAnswerGetsCp437) {
  CallerTerminal caller(CallerTerminal::Kind::kSocket);
  pumps_.push_back([&] { caller.Pump(); });
  StartWithDoor32(2, 3, {{caller.door_end(), 3}});
  ASSERT_TRUE(CallerSees(caller, "-- More --")) << caller.screen().Dump();
  EXPECT_THAT(caller.received(), HasSubstr("\x1b[6n"));  // it was asked
  EXPECT_THAT(caller.received(), HasSubstr(kBlockCp437));
  EXPECT_THAT(caller.received(), Not(HasSubstr(kBlockUtf8)));
}

TEST_F(Door32E2e, ASerialCallerOnAnInheritedTerminal) {
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  StartWithDoor32(1, 5, {{caller.door_end(), 5}});
  ASSERT_NO_FATAL_FAILURE(ChatOnTheLine(caller));
  EXPECT_THAT(caller.received(), Not(HasSubstr("\xff\xfb")));
}

TEST_F(Door32E2e, ALocalCallerAtTheConsole) {
  StartWithDoor32(0, 0);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(1, kHandleQuestion));
  AnswerFirstVisit(1);
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
  Enter(2, kBob);
  Type(1, "local words\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: local words"));
}

TEST_F(Door32E2e, ADescriptorThatWasNeverHandedOverIsRefused) {
  // Without the check the door's own signal pipe, the first descriptor it
  // opens, would be taken for the caller.
  PtySession& door = StartWithDoor32(2, 3);
  EXPECT_TRUE(WaitFor(1, "fd:3 was not handed to the door"));
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(Door32E2e, AFifoADirectoryOrBinaryInPlaceOfDoor32SysEndsCleanly) {
  struct Case {
    const char* what;
    const char* shown;
  };
  const Case cases[] = {{"fifo", "Error Type 5 at "},
                        {"directory", "Error Type 5 at "},
                        {"binary", "has no record in"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession& door = StartWithDoor32(0, 0);
    door.Kill(SIGKILL);
    door.WaitForExit();
    const std::string path = tree_.NodeDir(1) + "door32.sys";
    std::filesystem::remove(path);
    if (std::string(c.what) == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (std::string(c.what) == "directory") {
      std::filesystem::create_directory(path);
    } else {
      // A comm type and node far past anything, then bytes of every kind.
      std::string junk = "99999999999999999999\r\n-7\r\n";
      for (int i = 0; i < 4096; ++i) {
        junk.push_back(static_cast<char>(i * 37));
      }
      tree_.WriteFile("NODE1/door32.sys", junk);
    }
    SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
    options.env["NBCONSOLE"] = "stdio";
    PtySession again(options);
    EXPECT_TRUE(again.WaitForText(c.shown)) << again.Describe();
    EXPECT_TRUE(again.ExitsWith(0));
    std::filesystem::remove_all(path);
  }
}

}  // namespace
}  // namespace nbtest

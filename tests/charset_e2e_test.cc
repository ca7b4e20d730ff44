// Callers at terminals that speak UTF-8 see the chat's CP437 graphics as
// their Unicode glyphs; NBCHARSET=auto asks the terminal, and a terminal
// that does not answer gets CP437 as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/host_tools.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The full block, as UTF-8, and as the CP437 byte.
constexpr std::string_view kBlockUtf8 = "\u2588";
constexpr std::string_view kBlockCp437 = "\xdb";

class CharsetE2e : public ChatNodesTest {
 protected:
  void StartFor(CallerTerminal& caller, const std::string& charset) {
    pumps_.push_back([&] { caller.Pump(); });
    NodeStart start = OnCom1(caller.line_path());
    start.env["NBCHARSET"] = charset;
    Launch(1, kAnn, start);
    ASSERT_TRUE(CallerSees(caller, "-- More --"));
  }
};

TEST_F(CharsetE2e, AutoFindsAUtf8TerminalAndItSeesTheBannersBlocks) {
  CallerTerminal caller(CallerTerminal::Kind::kPty, /*answers=*/true);
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "auto"));
  EXPECT_THAT(caller.received(), HasSubstr(kBlockUtf8));
  EXPECT_THAT(caller.received(), Not(HasSubstr(kBlockCp437)));
  EXPECT_TRUE(caller.screen().Contains(std::string(kBlockUtf8) + "   " + std::string(kBlockUtf8)))
      << caller.screen().Dump();
}

TEST_F(CharsetE2e, AutoKeepsCp437ForATerminalThatDoesNotAnswer) {
  CallerTerminal caller;
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "auto"));
  EXPECT_THAT(caller.received(), HasSubstr(kBlockCp437));
  EXPECT_THAT(caller.received(), Not(HasSubstr(kBlockUtf8)));
}

// A terminal that answers the question late, after the door gave up
// waiting: the answer is no key, at the pause or in the chat, and it still
// decides what the caller is sent from then on.
TEST_F(CharsetE2e, ALateAnswerTypesNothingAndStillDecides) {
  tree_.WriteFile("DATA/HELLOMN.BBS", "Blocks \xdb\xdb here\r\n");
  Enter(2, "BOB SMITH");
  CallerTerminal caller;
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "auto"));
  EXPECT_THAT(caller.received(), HasSubstr(kBlockCp437));
  caller.Type("\x1b[24;2R");
  ASSERT_NO_FATAL_FAILURE(CallerEnters(caller));
  EXPECT_TRUE(CallerSees(caller, "Blocks " + std::string(kBlockUtf8) + std::string(kBlockUtf8)));
  // Another report in the middle of a line, as a terminal answers late
  // while the caller types on.
  caller.Type("half \x1b[24;3R");
  caller.Type("a line\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: half a line"));
  const std::string log = tree_.ReadFile("DATA/NTRBLOG.1");
  EXPECT_THAT(log, HasSubstr("The caller's terminal speaks CP437."));
  EXPECT_THAT(log, HasSubstr("The caller's terminal answered late: it speaks UTF-8."));
}

TEST_F(CharsetE2e, Utf8IsTakenWithoutAsking) {
  CallerTerminal caller;
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "utf8"));
  EXPECT_THAT(caller.received(), Not(HasSubstr("\x1b[6n")));
  EXPECT_THAT(caller.received(), HasSubstr(kBlockUtf8));
}

// tmux, a terminal many callers sit at, with a UTF-8 locale: telnet in a
// pane of it, the door on the socket. tmux answers the door's question
// itself and shows the banner's blocks.
TEST_F(CharsetE2e, ATmuxPaneIsFoundToSpeakUtf8AndShowsTheBlocks) {
  ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
  const int port = FreeTcpPort();
  NodeStart start = OnCom1("stdio");
  start.door.node = 1;
  start.door.name = kAnn;
  tree_.SetUpNode(start.door, {});
  SessionOptions server = tree_.DoorSession(1, "/usr/bin/socat");
  server.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                 std::string("EXEC:") + NATTERBY_PATH + ",nofork"};
  server.env["NBLINE"] = "stdio";
  server.env["NBCONSOLE"] = "none";
  server.env["NBCHARSET"] = "auto";
  nodes_[10] = std::make_unique<PtySession>(server);
  ASSERT_TRUE(WaitUntil([&] { return SomethingListensOn(port); }));
  const std::string socket = "natterby-test-" + std::to_string(getpid());
  const std::string tmux = "/usr/bin/tmux -L " + socket + " -f /dev/null ";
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

}  // namespace
}  // namespace nbtest

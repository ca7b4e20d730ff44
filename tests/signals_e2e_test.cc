// A session ended from outside in each state away from the plain channel:
// a signal or a dead connection ends it through its shutdown (the report,
// the node record blanked, exit status 0), and the other nodes learn of it
// as they would of any lost caller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

constexpr const char* kLostAnn = "Ann Arbor has lost the connection.";

class SignalsE2e : public ChatNodesTest {
 protected:
  // Sends the signal to the node and expects the clean end.
  void EndsCleanly(int node, int signal, const char* name) {
    Node(node).Kill(signal);
    ExpectCleanEnd(node);
    const std::string log = tree_.ReadFile("DATA/NTRBLOG." + std::to_string(node));
    EXPECT_THAT(log, HasSubstr(std::string(": ") + name + " received: the session ends.\r\n"))
        << log;
  }
  void ExpectCleanEnd(int node) {
    EXPECT_TRUE(WaitFor(node, "Error Type 254 at ")) << Node(node).Describe();
    EXPECT_TRUE(Node(node).ExitsWith(0));
    const std::string records = tree_.ReadFile("MSGS/NTRBNODE.DTA");
    EXPECT_EQ(records.substr(static_cast<std::size_t>(node - 1) * 256, 256), std::string(256, '\0'))
        << "no ghost caller is left on node " << node;
  }
};

// However a call ends, the node's activity log says that it ended and why,
// with the report the caller read.
TEST_F(SignalsE2e, TheActivityLogNamesACarrierLossAndASignalAsTheEnd) {
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  Launch(1, kAnn, OnCom1(caller.line_path()));
  CallerEnters(caller);
  Enter(2, kBob);
  caller.HangUp();
  EXPECT_TRUE(WaitFor(2, kLostAnn));
  EXPECT_TRUE(Node(1).ExitsWith(0));
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBLOG.1"),
              HasSubstr(": Session ended: the carrier was lost, Error Type 254 at "));
  Node(2).Kill(SIGTERM);
  ExpectCleanEnd(2);
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBLOG.2"),
              HasSubstr(": Session ended: SIGTERM received, Error Type 254 at "));
}

TEST_F(SignalsE2e, PrivateChatPartnerSeesTheChatEndAfterASignal) {
  ASSERT_NO_FATAL_FAILURE(PrivateChatOfTwo());
  Type(1, "half a line");
  ASSERT_TRUE(WaitFor(2, "half a line"));
  EndsCleanly(1, SIGTERM, "SIGTERM");
  EXPECT_TRUE(WaitFor(2, "Your private chat with Ann Arbor has ended.")) << Node(2).Describe();
  // Back in the channel, alone now.
  Type(2, "\r");
  EXPECT_TRUE(WaitFor(2, "Nobody else is here"));
}

TEST_F(SignalsE2e, PrivateChatPartnerSeesTheChatEndAfterAHangUp) {
  ASSERT_NO_FATAL_FAILURE(PrivateChatOfTwo());
  Node(2).HangUp();
  EXPECT_TRUE(Node(2).ExitsWith(0));
  EXPECT_TRUE(WaitFor(1, "Your private chat with Bob Smith has ended.")) << Node(1).Describe();
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBNODE.DTA").substr(256, 256), std::string(256, '\0'));
}

TEST_F(SignalsE2e, SplitScreenMemberLostLeavesTheOthersLaidOutForTwo) {
  ASSERT_NO_FATAL_FAILURE(SplitScreenOfThree());
  Settle();
  EndsCleanly(3, SIGHUP, "SIGHUP");
  for (int node : {1, 2}) {
    EXPECT_TRUE(WaitUntil([&] { return !Node(node).screen().Contains("Carl Jones"); }))
        << Node(node).Describe();
  }
}

TEST_F(SignalsE2e, ConfigurationScreenEndsOnceThoughSignalsKeepComing) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Type(1, "/CONFIG\r");
  ASSERT_TRUE(WaitFor(1, "Your choice:"));
  Node(1).Kill(SIGINT);
  ASSERT_TRUE(WaitFor(1, "Error Type 254 at "));
  // The report pauses a second: more signals meanwhile change nothing.
  Node(1).Kill(SIGTERM);
  Node(1).Kill(SIGHUP);
  ExpectCleanEnd(1);
  EXPECT_TRUE(WaitFor(2, kLostAnn)) << Node(2).Describe();
  // The profile was written back before the node was blanked, once.
  const std::string log = tree_.ReadFile("DATA/NTRBLOG.1");
  EXPECT_THAT(log, HasSubstr(": SIGINT received: the session ends.\r\n")) << log;
  const std::size_t signalled = log.find("SIGINT received");
  EXPECT_EQ(log.find(" received: ", signalled + 16), std::string::npos) << log;
  const std::size_t written = log.find("Written: Ann Arbor", signalled);
  EXPECT_NE(written, std::string::npos) << log;
  EXPECT_EQ(log.find("Written: Ann Arbor", written + 1), std::string::npos) << log;
}

TEST_F(SignalsE2e, SysopBreakInEndsWithTheOthersTold) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Node(1).TypeKey(Key::kF2);
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has stepped away."));
  ASSERT_TRUE(WaitFor(1, "The sysop has broken in"));
  EndsCleanly(1, SIGTERM, "SIGTERM");
  EXPECT_TRUE(WaitFor(2, kLostAnn)) << Node(2).Describe();
}

TEST_F(SignalsE2e, FirstVisitAndJoinMenuEndCleanly) {
  Launch(1, kCarl);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(1, kHandleQuestion));
  Type(1, "2");  // half an answer
  EndsCleanly(1, SIGTERM, "SIGTERM");

  NodeStart start;
  start.door.node = 2;
  start.config = {"JOINMENU", "R1ENABLE", "R1TITLE  The Lounge"};
  Enter(2, kAnn, start, "Type a number and press Enter:");
  EndsCleanly(2, SIGHUP, "SIGHUP");
}

}  // namespace
}  // namespace nbtest

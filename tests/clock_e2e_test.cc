// The clock and the sysop between real nodes: inactivity and time limits
// (the doors run under libfaketime, sixty times faster, so that a minute
// passes in a second), the sysop's keys and commands, the status lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

constexpr const char* kAttention = "[Attention!]";

class ClockE2e : public ChatNodesTest {
 protected:
  // A node whose clock runs a minute a second: the door's dynamically
  // linked build, which the preloaded library can reach.
  static NodeStart Fast(NodeStart start = {}) {
    start.program = NATTERBY_DYNAMIC_PATH;
    start.env["LD_PRELOAD"] = FAKETIME_LIBRARY;
    start.env["FAKETIME"] = "+0 x60";
    // In a sanitizer build the preloaded clock comes before ASan's runtime.
    start.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return start;
  }
  bool LogHas(int node, std::string_view text) {
    return tree_.ReadFile("DATA/NTRBLOG." + std::to_string(node)).find(text) != std::string::npos;
  }
};

TEST_F(ClockE2e, IdleCallerIsWarnedAtFourMinutesAndStoppedAtFive) {
  Enter(1, kAnn, Fast());
  ASSERT_TRUE(
      WaitUntil([&] { return LogHas(1, "Inactivity Warning."); }, In(std::chrono::seconds(8))));
  EXPECT_TRUE(WaitUntil([&] { return CountOf(1, kAttention) == 1; })) << Node(1).Describe();
  ASSERT_TRUE(WaitFor(1, "Error Type 253 at "));
  EXPECT_TRUE(LogHas(1, "Inactivity Timeout."));
  EXPECT_TRUE(Node(1).ExitsWith(0));
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBNODE.DTA").substr(0, 256), std::string(256, '\0'));
}

TEST_F(ClockE2e, AKeystrokeBetweenWarningAndStopRestartsBoth) {
  Enter(1, kAnn, Fast());
  ASSERT_TRUE(
      WaitUntil([&] { return LogHas(1, "Inactivity Warning."); }, In(std::chrono::seconds(8))));
  Type(1, "x");
  // Four more minutes: a second warning, long after the stop the first
  // warning had set, and no stop.
  EXPECT_TRUE(WaitUntil([&] { return CountOf(1, kAttention) == 2; })) << Node(1).Describe();
  EXPECT_FALSE(LogHas(1, "Inactivity Timeout."));
  EXPECT_TRUE(Node(1).running());
}

TEST_F(ClockE2e, FiveMinuteWarningAndTimeUpAsTheOthersSeeIt) {
  Enter(2, kBob, Fast());
  NodeStart short_call = Fast();
  short_call.door.seconds_left = 400;
  Enter(1, kAnn, short_call);
  // Both type now and then (every fake minute), so that neither is idle
  // and the quiet ticks still come.
  Deadline next_key = Clock::now();
  auto busy = [&] {
    if (Clock::now() >= next_key) {
      Type(1, " \b");
      Type(2, " \b");
      next_key = In(std::chrono::seconds(1));
    }
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        busy();
        return Node(1).screen().Contains("You have five minutes left");
      },
      In(std::chrono::seconds(8))))
      << Node(1).Describe();
  ASSERT_TRUE(WaitUntil(
      [&] {
        busy();
        return Node(1).screen().Contains("Your time for this call is up.");
      },
      In(std::chrono::seconds(10))))
      << Node(1).Describe();
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has run out of time."));
  EXPECT_TRUE(Node(1).ExitsWith(0));
}

TEST_F(ClockE2e, SysopKeysBreakInGiveAndTakeTimeAndThrowOut) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Node(1).TypeKey(Key::kF2);
  ASSERT_TRUE(WaitFor(1, "The sysop has broken in to chat with you."));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has stepped away."));
  Type(1, "hello from the sysop\r");
  ASSERT_TRUE(WaitFor(1, "hello from the sysop"));
  Node(1).TypeKey(Key::kF2);
  ASSERT_TRUE(WaitFor(1, "The sysop has finished chatting with you."));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor is back."));
  Type(1, "after the break-in\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: after the break-in"));
  EXPECT_FALSE(Node(2).screen().Contains("hello from the sysop"));
  // The status lines are on rows 24 and 25 all along.
  EXPECT_THAT(Node(1).RowText(24), HasSubstr("Ann Arbor [Ann Arbor]"));
  EXPECT_THAT(Node(1).RowText(25), HasSubstr("Node: 1"));
  Node(1).TypeKey(Key::kF10);
  EXPECT_TRUE(WaitFor(1, "The sysop has ended your chat session."));
  EXPECT_TRUE(Node(1).ExitsWith(0));
  // A normal end leaves the status rows blank.
  EXPECT_EQ(Node(1).RowText(24).find_first_not_of(' '), std::string::npos) << Node(1).Describe();
  EXPECT_EQ(Node(1).RowText(25).find_first_not_of(' '), std::string::npos);
}

TEST_F(ClockE2e, F5WithLessThanAMinuteLeftChangesNothing) {
  NodeStart start;
  start.door.seconds_left = 50;
  Enter(1, kAnn, start);
  Node(1).TypeKey(Key::kF5);
  Settle();
  EXPECT_THAT(Node(1).RowText(25), HasSubstr("Time: 00:00:")) << Node(1).Describe();
  Node(1).TypeKey(Key::kF6);
  EXPECT_TRUE(WaitUntil([&] {
    return Node(1).RowText(25).find("Time: 00:01:") != std::string::npos;
  })) << Node(1).Describe();
}

TEST_F(ClockE2e, SysopCommandsReachEveryNode) {
  NodeStart sysop;
  sysop.door.security = 100;
  sysop.config = {"SYSOP    100"};
  NodeStart caller;
  caller.config = sysop.config;
  Enter(1, kAnn, sysop);
  Enter(2, kBob, caller);
  Enter(3, "CARL JONES", caller);
  Type(2, "/CONFIG\r");
  ASSERT_TRUE(WaitFor(2, "Your choice:"));
  // A broadcast reaches every node in every state, the sender's too.
  Type(1, "/BROADCAST hear ye\r");
  for (int node : {1, 2, 3}) {
    EXPECT_TRUE(WaitFor(node, "[Sysop] hear ye")) << node;
  }
  // Hidden, Ann is nobody here and only her BBS status in the user list.
  Type(1, "/HIDE\r");
  Settle();
  ForgetScreens();
  Type(3, "\r");
  EXPECT_TRUE(WaitFor(3, "Nobody else is here just now."));
  Type(3, "/USERS\r");
  ASSERT_TRUE(WaitFor(3, "Node 3: Carl Jones in the main channel"));
  EXPECT_FALSE(Node(3).screen().Contains("Node 1:")) << Node(3).Describe();
  // A kill reaches the caller in the profile screen.
  Type(1, "/KILL bob smith\r");
  EXPECT_TRUE(WaitFor(2, "The sysop has ended your chat session."));
  EXPECT_TRUE(Node(2).ExitsWith(0));
  // The evacuation ends every node, the sysop's own too.
  Type(1, "/EVAC\r");
  for (int node : {1, 3}) {
    EXPECT_TRUE(WaitFor(node, "The sysop is closing the chat for everybody.")) << node;
    EXPECT_TRUE(Node(node).ExitsWith(0)) << node;
  }
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBNODE.DTA"), std::string(10 * 256, '\0'));
}

}  // namespace
}  // namespace nbtest

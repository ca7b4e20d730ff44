// The last lines of a place, shown on entering it, between real nodes:
// exactly the lines the caller would have seen had they been there, in
// order, under one heading, and none with BACKLOG 0.
#include <gtest/gtest.h>

#include "harness/bbs_tree.h"
#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

constexpr const char* kHeading = "-- The last lines said here --";

class BacklogE2e : public ChatNodesTest {
 protected:
  // Carl on node 3 ignores Bob and waits in his own channel while Ann and
  // Bob talk in the main channel; then he joins them.
  void TalkWhileCarlIsAway(const std::vector<std::string>& config) {
    NodeStart start;
    start.config = config;
    Enter(1, "ANN ARBOR", start);
    Enter(2, "BOB SMITH", start);
    Enter(3, "CARL JONES", start);
    Type(3, "/IGNORE bob smith\r");
    ASSERT_TRUE(WaitFor(3, "Bob Smith"));
    Type(3, "/JOIN\r");
    ASSERT_TRUE(WaitFor(3, "You are in Carl Jones's channel."));
    Type(1, "the first line\r");
    ASSERT_TRUE(WaitFor(2, "Ann Arbor: the first line"));
    Type(1, "applaud\r");
    ASSERT_TRUE(WaitFor(2, "Ann Arbor applauds loudly."));
    Type(1, "/bob just between us\r");
    ASSERT_TRUE(WaitFor(2, "just between us"));
    Type(1, "wink bob smith secretly\r");
    ASSERT_TRUE(WaitFor(2, "(secretly)"));
    Type(2, "bob says this\r");
    ASSERT_TRUE(WaitFor(1, "Bob Smith: bob says this"));
    Type(1, "the last line\r");
    ASSERT_TRUE(WaitFor(2, "Ann Arbor: the last line"));
    ForgetScreens();
    Type(3, "/JOIN MAIN\r");
    ASSERT_TRUE(WaitFor(3, "You are in the main channel."));
  }
};

TEST_F(BacklogE2e, AJoiningCallerSeesOnlyTheLinesTheyMaySeeInOrder) {
  TalkWhileCarlIsAway({});
  const int heading = RowOf(3, kHeading);
  ASSERT_NE(heading, 0) << Node(3).Describe();
  EXPECT_EQ(RowOf(3, "Ann Arbor: the first line"), heading + 1) << Node(3).Describe();
  EXPECT_EQ(RowOf(3, "Ann Arbor applauds loudly."), heading + 2) << Node(3).Describe();
  EXPECT_EQ(RowOf(3, "Ann Arbor: the last line"), heading + 3) << Node(3).Describe();
  EXPECT_EQ(RowOf(3, "are here with you."), heading + 5) << Node(3).Describe();
  for (const char* hidden : {"just between us", "secretly", "bob says this"}) {
    EXPECT_FALSE(Node(3).screen().Contains(hidden)) << hidden << "\n" << Node(3).Describe();
  }
  // Nothing shown under the heading comes again as it arrives: by the time
  // a line said after the join stands, the ring before it has been read.
  Type(1, "said after the join\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: said after the join"));
  EXPECT_EQ(CountOf(3, "Ann Arbor: the last line"), 1) << Node(3).Describe();
}

// A node channel is its owner's room: neither a caller invited in later
// nor the next caller on that node is shown what was said there before.
TEST_F(BacklogE2e, ANodeChannelShowsNoLastLines) {
  Enter(1, "ANN ARBOR");
  Enter(2, "BOB SMITH");
  Enter(3, "CARL JONES");
  Type(1, "/J\r/INVITE bob\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has invited you into their channel."));
  Type(2, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(2, "You are in Ann Arbor's channel."));
  Type(2, "just between us two\r");
  ASSERT_TRUE(WaitFor(1, "Bob Smith: just between us two"));
  Type(1, "/INVITE carl\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor has invited you into their channel."));
  Type(3, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor, Bob Smith are here with you."));
  Type(2, "now for all three\r");
  ASSERT_TRUE(WaitFor(3, "Bob Smith: now for all three"));
  EXPECT_FALSE(Node(3).screen().Contains(kHeading)) << Node(3).Describe();
  EXPECT_FALSE(Node(3).screen().Contains("just between us two")) << Node(3).Describe();
  // Ann's call ends; the next caller on node 1 goes into its channel.
  Type(1, "/Q\r");
  ASSERT_TRUE(Node(1).ExitsWith(0));
  nodes_.erase(1);
  Enter(1, "DAVE DOE");
  ForgetScreens();
  Type(1, "/J\r");
  ASSERT_TRUE(WaitFor(1, "You are in Dave Doe's channel."));
  // Who is here comes after the last lines, whoever is left there.
  ASSERT_TRUE(WaitUntil([&] {
    return Node(1).screen().Contains("here with you.") ||
           Node(1).screen().Contains("Nobody else is here just now.");
  })) << Node(1).Describe();
  EXPECT_FALSE(Node(1).screen().Contains(kHeading)) << Node(1).Describe();
  EXPECT_FALSE(Node(1).screen().Contains("between us")) << Node(1).Describe();
  EXPECT_FALSE(Node(1).screen().Contains("for all three")) << Node(1).Describe();
}

TEST_F(BacklogE2e, BacklogZeroShowsNone) {
  TalkWhileCarlIsAway({BbsTree::ConfigLine("BACKLOG", "0")});
  EXPECT_FALSE(Node(3).screen().Contains(kHeading)) << Node(3).Describe();
  EXPECT_FALSE(Node(3).screen().Contains("the first line")) << Node(3).Describe();
}

}  // namespace
}  // namespace nbtest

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
  // Nothing shown under the heading comes again as it arrives.
  Settle();
  EXPECT_EQ(CountOf(3, "Ann Arbor: the last line"), 1) << Node(3).Describe();
}

TEST_F(BacklogE2e, BacklogZeroShowsNone) {
  TalkWhileCarlIsAway({BbsTree::ConfigLine("BACKLOG", "0")});
  EXPECT_FALSE(Node(3).screen().Contains(kHeading)) << Node(3).Describe();
  EXPECT_FALSE(Node(3).screen().Contains("the first line")) << Node(3).Describe();
}

}  // namespace
}  // namespace nbtest

// Do-not-disturb between real nodes: pages and chat requests to a caller
// who switched it on are turned away with a notice to the sender, while
// lines still arrive.
#include <gtest/gtest.h>

#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

using DoNotDisturbE2e = ChatNodesTest;

TEST_F(DoNotDisturbE2e, PagesAndChatRequestsAreRefusedUntilItIsSwitchedOff) {
  Enter(1, "ANN ARBOR");
  Enter(2, "BOB SMITH");
  Type(2, "/DND\r");
  ASSERT_TRUE(WaitFor(2, "Do not disturb is on: pages and chat requests are turned away."));

  Type(1, "/PAGE bob are you there\r");
  EXPECT_TRUE(WaitFor(1, "Bob Smith does not wish to be disturbed just now."));
  Type(1, "/CHAT bob\r");
  ASSERT_TRUE(WaitUntil([&] { return CountOf(1, "does not wish to be disturbed") == 2; }))
      << Node(1).Describe();
  Type(1, "a line for everybody\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: a line for everybody"));
  Type(1, "/USERS\r");
  EXPECT_TRUE(WaitFor(1, "Node 2: Bob Smith in the main channel (do not disturb)"));
  Type(1, "/INFO bob smith\r");
  EXPECT_TRUE(WaitFor(1, "Does not wish to be disturbed just now."));
  EXPECT_TRUE(CaughtUp(2));
  EXPECT_FALSE(Node(2).screen().Contains("Page from")) << Node(2).Describe();
  EXPECT_FALSE(Node(2).screen().Contains("would like a private chat")) << Node(2).Describe();

  Type(2, "/DND\r");
  ASSERT_TRUE(WaitFor(2, "Do not disturb is off: pages and chat requests reach you again."));
  Type(1, "/PAGE bob now then\r");
  EXPECT_TRUE(WaitFor(2, "Page from Ann Arbor: now then"));
  EXPECT_TRUE(WaitFor(1, "You paged Bob Smith: now then"));
}

}  // namespace
}  // namespace nbtest

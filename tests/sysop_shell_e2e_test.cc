// Notices from the sysop's shell between real doors: a broadcast that
// reaches callers wherever they are, and the evacuation that ends them all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/host_tools.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

class SysopShellE2e : public ChatNodesTest {
 protected:
  std::string StoredRecord(int node) {
    return tree_.ReadFile("MSGS/NTRBNODE.DTA").substr((node - 1) * 256, 256);
  }
  // Ann and Bob in a private chat, Carl in the main channel, Dora on her
  // profile screen.
  void FourCallersApart() {
    PrivateChatOfTwo();
    Enter(3, "CARL JONES");
    Enter(4, "DORA DIAZ");
    Type(4, "/CONFIG\r");
    ASSERT_TRUE(WaitFor(4, "Your choice:"));
    ForgetScreens();
  }
};

TEST_F(SysopShellE2e, ABroadcastReachesTheChannelAPrivateChatAndTheProfileScreen) {
  FourCallersApart();
  const CommandResult posted =
      SysopTool("broadcast 'The board goes down in five minutes.' " + tree_.root());
  EXPECT_EQ(posted.status, 0) << posted.output;
  EXPECT_THAT(posted.output, HasSubstr("broadcast posted to live nodes 1, 2, 3, 4"));
  for (int node : {1, 2, 3, 4}) {
    EXPECT_TRUE(WaitFor(node, "[Sysop] The board goes down in five minutes.")) << node;
  }
  // The profile screen goes on where it was.
  Type(4, "Q\r");
  EXPECT_TRUE(WaitFor(4, "Your profile has been saved."));

  const CommandResult refused = SysopTool("broadcast 'mail me @ home' " + tree_.root());
  EXPECT_EQ(refused.status, 2 << 8) << refused.output;
  // Had the refused one been posted, it would stand before the next.
  const CommandResult next = SysopTool("broadcast 'Back in ten.' " + tree_.root());
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_TRUE(WaitFor(3, "[Sysop] Back in ten."));
  EXPECT_EQ(CountOf(3, "mail me"), 0) << Node(3).Describe();
}

TEST_F(SysopShellE2e, EvacEndsEveryNodeAndLeavesTheirRecordsBlank) {
  FourCallersApart();
  const CommandResult evacuated = SysopTool("evac " + tree_.root());
  EXPECT_EQ(evacuated.status, 0) << evacuated.output;
  EXPECT_THAT(evacuated.output, HasSubstr("evacuation posted; nodes 1, 2, 3, 4 have ended"));
  for (int node : {1, 2, 3, 4}) {
    EXPECT_TRUE(Node(node).ExitsWith(0)) << node;
    EXPECT_TRUE(Node(node).screen().Contains("The sysop is closing the chat for everybody."))
        << Node(node).Describe();
    EXPECT_EQ(StoredRecord(node), std::string(256, '\0')) << node;
  }
  const CommandResult again = SysopTool("evac --wait 0 " + tree_.root());
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_THAT(again.output, HasSubstr("no node was live"));
}

}  // namespace
}  // namespace nbtest

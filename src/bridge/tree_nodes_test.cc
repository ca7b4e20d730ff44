#include "bridge/tree_nodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/node_format.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TreeNodesTest : public test::SharedFilesFixture {
 protected:
  TreeNodesTest() : nodes_(host_, settings_) {}
  // A node that runs (its door holds its record's lock).
  test::TestNode& Running(int node, const std::string& name, int channel,
                          SessionState state = SessionState::InChannel) {
    running_.push_back(MakeNode(node, name));
    test::TestNode& n = *running_.back();
    EXPECT_FALSE(n.Run([&] { n.files.nodes().Open(n.chain); }).pending());
    n.files.nodes().own().channel = static_cast<std::uint16_t>(channel);
    n.files.nodes().own().set_session_state(state);
    n.files.nodes().WriteOwn();
    return n;
  }
  std::vector<std::string> Handles(const std::vector<LocalCaller>& callers) {
    std::vector<std::string> handles;
    for (const LocalCaller& caller : callers) {
      handles.push_back(std::to_string(caller.node) + " " + caller.handle);
    }
    return handles;
  }

  Settings settings_ = test::TestSettings();
  TreeNodes nodes_;
  std::vector<std::unique_ptr<test::TestNode>> running_;
};

TEST_F(TreeNodesTest, CallersAreTheLiveNodesAndAGhostIsNone) {
  EXPECT_THAT(nodes_.Callers(), IsEmpty());  // no node file yet
  Running(1, "Ann Arbor", 0);
  Running(2, "Bob \x1b[2JSmith", 251);
  test::TestNode& hidden = Running(4, "Hid Den", 0);
  hidden.files.nodes().own().hidden = 1;
  hidden.files.nodes().WriteOwn();
  EXPECT_THAT(Handles(nodes_.Callers()), ElementsAre("1 Ann Arbor", "2 Bob [2JSmith", "4 Hid Den"));
  EXPECT_THAT(Handles(nodes_.InChannel(0)), ElementsAre("1 Ann Arbor"));
  EXPECT_EQ(nodes_.Find("ann ARBOR")->channel, 0);
  EXPECT_EQ(nodes_.Find("bob [2jsmith")->channel, 251);
  EXPECT_FALSE(nodes_.Find("Ann"));

  // Node 2's door dies: its record stays, its lock goes.
  running_[1].reset();
  EXPECT_THAT(Handles(nodes_.Callers()), ElementsAre("1 Ann Arbor", "4 Hid Den"));
  EXPECT_FALSE(nodes_.Find("Bob [2JSmith"));
}

TEST_F(TreeNodesTest, ANodeFileCutShortGivesItsWholeRecords) {
  Running(1, "Ann Arbor", 0);
  Running(3, "Cy Young", 0);
  const std::string whole = host_.files().FileBytes(test::kNodePath);
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kNodeRecordSize * 2 + 10,
                           kNodeRecordSize * 3, whole.size()}) {
    host_.files().SetFile(test::kNodePath, whole.substr(0, size));
    EXPECT_EQ(nodes_.Callers().size(), size >= kNodeRecordSize * 3 ? 2u
                                       : size >= 256               ? 1u
                                                                   : 0u)
        << size;
  }
}

}  // namespace
}  // namespace nb

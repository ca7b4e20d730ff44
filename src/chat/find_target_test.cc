#include "chat/find_target.h"

#include <gtest/gtest.h>

#include "shared/shared_testing.h"

namespace nb {
namespace {

class FindTargetTest : public test::SharedFilesFixture {
 protected:
  // Bob Smith on node 3, nobody else; NODEREC 4.
  FindTargetTest() {
    bob_ = MakeNode(3, "Bob Smith");
    EXPECT_FALSE(bob_->Start().pending());
  }
  Target Find(std::string_view text) {
    return FindTarget(bob_->files.nodes(), bob_->settings.nodeRecords, text);
  }
  std::unique_ptr<test::TestNode> bob_;
};

TEST_F(FindTargetTest, ExamplesOfTheNameMatch) {
  struct Case {
    const char* text;
    int node;
    const char* rest;
  };
  const Case cases[] = {
      {"bob hello", 3, "hello"},    // BOB and the blank: score 4
      {"bob smith hi", 3, "hi"},    // both words of the name
      {"bob smi hi", 3, "smi hi"},  // 3 of 5 letters is not above 85 %
      {"bo hi", 0, "bo hi"},        // score 2 names nobody
      {"node 3 hi", 3, "hi"},      {"#3 hi", 3, "hi"}, {"BOB SMITH", 3, ""}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    const Target target = Find(c.text);
    EXPECT_EQ(target.node, c.node) << c.text;
    EXPECT_EQ(target.rest, c.rest) << c.text;
    EXPECT_EQ(target.name, c.node == 3 ? "Bob Smith" : "") << c.text;
  }
}

TEST_F(FindTargetTest, NodeNumbersAreKeptToEightBitsAndNameOnlyActiveNodes) {
  // 300 is node 44, past NODEREC: the number comes back, nobody's name.
  Target target = Find("#300");
  EXPECT_EQ(target.node, 44);
  EXPECT_EQ(target.name, "");
  target = Find("NODE 2 hello there");
  EXPECT_EQ(target.node, 2);
  EXPECT_EQ(target.name, "");  // node 2 is Offline
  EXPECT_EQ(target.rest, "hello there");
}

TEST_F(FindTargetTest, FirstOfEqualScoresWinsAndALongerMatchReplacesIt) {
  auto bobby = MakeNode(1, "Bob Jones");
  ASSERT_FALSE(bobby->Start().pending());
  EXPECT_EQ(Find("bob hi").node, 1);    // both score 4: the lower node wins
  EXPECT_EQ(Find("bob s hi").node, 3);  // "BOB S" is one longer
  EXPECT_EQ(Find("bob s hi").rest, "s hi");
}

}  // namespace
}  // namespace nb

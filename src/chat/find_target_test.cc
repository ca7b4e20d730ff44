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

// Remote people's display names are found as users' names are, and take
// as many words of the text as match their own.
TEST(FindNamedTargetTest, ExamplesOfTheDisplayNameMatch) {
  const std::vector<std::string> names = {"Ann of Harbour", "Annabel of IRC", "Bo of Quay"};
  const struct {
    const char* text;
    const char* name;
    const char* rest;
  } cases[] = {
      {"ann of harbour hello", "Ann of Harbour", "hello"},
      {"Ann hello", "Ann of Harbour", "hello"},
      {"ann of harb hi", "Ann of Harbour", "harb hi"},  // a word cut short ends the name
      {"ann of harbou hi", "Ann of Harbour", "hi"},     // most of it is enough
      {"annabel of irc x", "Annabel of IRC", "x"},
      {"anna x", "Annabel of IRC", "x"},
      {"bo hi", "Bo of Quay", "hi"},  // "BO " scores 3
      {"bo", "Bo of Quay", ""},       // so does "BO" and the blank after it
      {"b hi", "", "b hi"},           // "B " scores 2: nobody
      {"nobody here", "", "nobody here"},
      {"NODE 2 hi", "", "NODE 2 hi"},
      {"#2 hi", "", "#2 hi"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const Target target = FindNamedTarget(names, c.text);
    EXPECT_EQ(target.name, c.name) << c.text;
    EXPECT_EQ(target.rest, c.rest) << c.text;
    EXPECT_EQ(target.node, 0) << c.text;
  }
}

}  // namespace
}  // namespace nb

#include "bridge/tree_poster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/message_bells.h"
#include "shared/message_file.h"
#include "shared/message_types.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using ::testing::Contains;

class TreePosterTest : public test::SharedFilesFixture {
 protected:
  TreePosterTest() {
    Settings settings = test::TestSettings();
    settings.msgRecords = 64;
    bridge_ = NodeWith(
        9, [](test::TestNode& n) { n.files.messages().Open(n.chain); }, settings);
  }
  MessageFile& ring() { return bridge_->files.messages(); }
  // The messages posted, oldest first (a new ring starts at slot 1).
  std::vector<MessageRecord> Posted() {
    std::vector<MessageRecord> posted;
    for (int slot = 1; StoredSlot(slot).type != 0; ++slot) {
      posted.push_back(StoredSlot(slot));
    }
    return posted;
  }

  std::unique_ptr<test::TestNode> bridge_;
};

TEST_F(TreePosterTest, RemoteLinesArriveAsSaidLinesWrappedAsTypedLinesAre) {
  TreePoster poster(ring());
  std::string long_line;
  for (int i = 0; i < 10; ++i) {
    long_line += "word" + std::to_string(i) + "567 ";
  }
  poster.Say(252, "Ann of Harbour", "\x1b[2Jhello @0C@there");
  poster.Say(252, "Ann of Harbour", long_line);
  const std::vector<MessageRecord> posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].type, MsgSay);
  EXPECT_EQ(posted[0].fromName, "Ann of Harbour");
  EXPECT_EQ(posted[0].channel, 252);
  EXPECT_EQ(posted[0].text, "[2Jhello 0Cthere");
  EXPECT_EQ(posted[1].type, MsgSayWrapped);
  EXPECT_EQ(posted[1].text, long_line.substr(0, 62));
  EXPECT_EQ(posted[2].type, MsgSay);
  EXPECT_EQ(posted[2].text, "word7567 word8567 word9567");
  // The channel's members are woken.
  EXPECT_THAT(host_.bells().rung, Contains("C252"));
}

TEST_F(TreePosterTest, ActionsArrivalsAndWhispersUseTheTypesThatOnlyShow) {
  TreePoster poster(ring());
  poster.Act(0, "Ann of Harbour", "waves at everyone");
  poster.Arrive(0, "Bob of IRC");
  poster.Leave(0, "Bob of IRC");
  poster.Whisper(251, "Ann of Harbour", "John Smith", "psst \x07");
  poster.Act(0, "Ann of Harbour", " \x01 ");  // nothing left to do
  poster.Say(0, "\x1b", "no sender");         // nobody to say it
  const std::vector<MessageRecord> posted = Posted();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].type, MsgActAll);
  EXPECT_EQ(posted[0].text, "Ann of Harbour waves at everyone");
  EXPECT_EQ(posted[1].type, MsgJoin);
  EXPECT_EQ(posted[1].fromName, "Bob of IRC");
  EXPECT_EQ(posted[2].type, MsgLeave);
  EXPECT_EQ(posted[3].type, MsgWhisper);
  EXPECT_EQ(posted[3].toName, "John Smith");
  EXPECT_EQ(posted[3].channel, 251);
  EXPECT_EQ(posted[3].text, "psst");
  EXPECT_THAT(host_.bells().rung, Contains(NameBell("John Smith")));
}

TEST_F(TreePosterTest, OwnPostsAreKnownOnceEachInRingOrder) {
  TreePoster poster(ring());
  poster.Say(0, "Ann of Harbour", "one");
  poster.Say(0, "Ann of Harbour", "two");
  poster.Say(0, "Ann of Harbour", "one");
  const std::vector<MessageRecord> posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  MessageRecord local = posted[0];
  local.fromName = "John Smith";
  EXPECT_FALSE(poster.TakeOwn(local));
  // The reader missed the first (the ring wrapped past it).
  EXPECT_TRUE(poster.TakeOwn(posted[1]));
  EXPECT_TRUE(poster.TakeOwn(posted[2]));
  EXPECT_FALSE(poster.TakeOwn(posted[0]));
}

}  // namespace
}  // namespace nb

#include "bridge/tree_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/tree_poster.h"
#include "shared/message_file.h"
#include "shared/message_types.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using Kind = TreeEvent::Kind;

class TreeReaderTest : public test::SharedFilesFixture {
 protected:
  TreeReaderTest() {
    Settings settings = test::TestSettings();
    settings.msgRecords = 64;
    const auto open_ring = [](test::TestNode& n) { n.files.messages().Open(n.chain); };
    bridge_ = NodeWith(9, open_ring, settings);
    caller_ = NodeWith(1, open_ring, settings);
    poster_ = std::make_unique<TreePoster>(bridge_->files.messages());
    reader_ = std::make_unique<TreeReader>(bridge_->files.messages(), *poster_);
  }
  void Local(std::uint16_t type, std::uint16_t channel, const std::string& text,
             const std::string& to = "", const std::string& from = "John Smith") {
    caller_->files.messages().PostMessage(type, from, to, channel, 0, text);
  }
  // What the reader yields now, as "kind channel from>to: text".
  std::vector<std::string> Relayed() {
    std::vector<std::string> out;
    while (std::optional<TreeEvent> event = reader_->Next()) {
      out.push_back(std::to_string(static_cast<int>(event->kind)) + " " +
                    std::to_string(event->channel) + " " + event->from +
                    (event->to.empty() ? "" : ">" + event->to) + ": " + event->text);
    }
    return out;
  }

  std::unique_ptr<test::TestNode> bridge_;
  std::unique_ptr<test::TestNode> caller_;
  std::unique_ptr<TreePoster> poster_;
  std::unique_ptr<TreeReader> reader_;
};

TEST_F(TreeReaderTest, YieldsTheLocalMessagesOfBridgedChannelsThatGoOut) {
  reader_->Relay(kMainChannel);
  reader_->Relay(251);
  reader_->SetRemoteNames({"Ann of Harbour"});
  Local(MsgSay, 0, "hello @0C@all");
  Local(MsgSayWrapped, 251, "first part");
  Local(MsgSay, 252, "a room not bridged");
  Local(MsgSay, 7, "a node channel");
  Local(MsgActAll, 0, "@0E@John Smith@07@ waves.");
  Local(MsgActOthers, 0, "John Smith hugs Bob.", "Bob");
  Local(MsgActTarget, 0, "John Smith hugs you.", "Bob");
  Local(MsgArrive, 0, "");
  Local(MsgDropped, 0, "node 1 since 1/2");
  Local(MsgLeave, 251, "");
  Local(MsgWhisper, 0, "for Ann", "ANN of harbour");
  Local(MsgWhisper, 0, "for a local", "Bob");
  Local(MsgPage, 0, "page", "Ann of Harbour");
  Local(MsgKill, 0, "", "Ann of Harbour");
  Local(MsgBroadcast, 0, "everybody");
  Local(MsgLock, 0, "");
  EXPECT_THAT(Relayed(),
              ::testing::ElementsAre("0 0 John Smith: hello 0Call",   //
                                     "1 251 John Smith: first part",  //
                                     "2 0 John Smith: John Smith waves.",
                                     "2 0 John Smith: John Smith hugs Bob.",
                                     "3 0 John Smith: ", "4 0 John Smith: ", "4 251 John Smith: ",
                                     "5 0 John Smith>ANN of harbour: for Ann"));
  EXPECT_FALSE(reader_->Next());
}

TEST_F(TreeReaderTest, NeverYieldsWhatTheBridgeOrARemotePersonPosted) {
  reader_->Relay(kMainChannel);
  reader_->SetRemoteNames({"Ann of Harbour", "Bob of IRC"});
  poster_->Say(0, "Ann of Harbour", "from IRC");
  Local(MsgSay, 0, "from the door");
  poster_->Arrive(0, "Cy of Quay");  // not (yet) listed, but the bridge's own
  Local(MsgSay, 0, "posted by another program", "", "bob OF irc");
  poster_->Act(0, "Ann of Harbour", "waves");
  EXPECT_THAT(Relayed(), ::testing::ElementsAre("0 0 John Smith: from the door"));
  // A local caller's line that reads like one of the bridge's goes out.
  Local(MsgSay, 0, "from IRC");
  EXPECT_THAT(Relayed(), ::testing::ElementsAre("0 0 John Smith: from IRC"));
}

// The ring's reading cleans every text already (a typed line keeps no
// '@' at all); an action's colour codes, which the reading keeps, go too.
TEST_F(TreeReaderTest, NamesAndTextsComeCleaned) {
  reader_->Relay(kMainChannel);
  Local(MsgSay, 0,
        "\x1b[2J\x03"
        "04red@X@",
        "", "Jo\x07hn");
  EXPECT_THAT(Relayed(), ::testing::ElementsAre("0 0 John: [2J04redX"));
}

}  // namespace
}  // namespace nb

// Whisper, page, the private-chat request and the ignore list, as the
// caller types them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/session_testing.h"
#include "shared/node_format.h"

namespace nb {
namespace {

using test::ChatScript;
using test::Exchange;

class WhisperPageTest : public ChatScript {};

TEST_F(WhisperPageTest, WhisperOnlyReachesTheSameChannel) {
  // Each pair holds what is typed and the expected answer, written as prompt number, colon and
  // argument; "<96:>" is the refusal without a name.
  const std::vector<Exchange> lines = {{"/ann hi", "<96:>"}};
  StartWithAnn();
  Then([&] { Move(*ann_, 5); });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

// A name with CP437's letters, as a BBS writes it and a node of any build
// keeps it in its record: typed whole, in any case of a..z, it is found,
// and the messages name it byte for byte, as its node compares them.
TEST_F(WhisperPageTest, AccentedNamesAreAddressedByteForByte) {
  const std::string jose = "Jos\x82 M\x81ller";
  const std::vector<Exchange> lines = {
      {"/" + jose + " psst", "<112:" + jose + ">"},
      {"/PAGE jos\x82 m\x81ller come over", "<114:" + jose + ">come over"},
      {"/IGNORE JOS\x82 M\x81LLER", "<132:" + jose + ">"},
  };
  std::unique_ptr<test::TestNode> other;
  Then([&] {
    Connect();
    other = OtherNode(3, jose);
  });
  TypeLines(lines);
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*other); });
  RunSession();
  ExpectAnswers(lines);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].type, MsgWhisper);
  EXPECT_EQ(seen[0].text, "psst");
  EXPECT_EQ(seen[1].type, MsgPage);
  EXPECT_EQ(seen[2].type, MsgIgnoreOn);
  for (const MessageRecord& message : seen) {
    EXPECT_EQ(message.toName, jose) << message.type;
  }
}

// A name no local caller answers to may be a remote person's whom a bridge
// lists in the channel: the whisper goes to their display name, matched as
// local names are. A local caller always wins, and another channel's
// remote people are nobody here.
TEST_F(WhisperPageTest, AWhisperReachesARemotePersonOfTheChannel) {
  const std::vector<Exchange> lines = {
      {"/cy of harbour psst", "<112:Cy of Harbour>"},
      {"/Cy hello there", "<112:Cy of Harbour>"},
      {"/Annie of Harbour hi", "<112:Ann>"},
      {"/zed of quay hi", "<96:>"},
      {"/NODE 7 hi", "<96:>"},
  };
  std::unique_ptr<BridgeFile> bridge;
  std::unique_ptr<BridgeFile> room;
  StartWithAnn();
  Then([&] {
    bridge = BridgeListing(kMainChannel, {"Annie of Harbour", "Cy of Harbour"});
    room = BridgeListing(251, {"Zed of Quay"});
  });
  const std::vector<MessageRecord> to_ann = RunLines(lines);
  std::vector<MessageRecord> whispers;
  for (const MessageRecord& message : RingMessages()) {
    if (message.type == MsgWhisper) {
      whispers.push_back(message);
    }
  }
  ASSERT_EQ(whispers.size(), 3u);
  EXPECT_EQ(whispers[0].toName, "Cy of Harbour");
  EXPECT_EQ(whispers[0].text, "psst");
  EXPECT_EQ(whispers[0].channel, kMainChannel);
  EXPECT_EQ(whispers[1].toName, "Cy of Harbour");
  EXPECT_EQ(whispers[1].text, "hello there");
  EXPECT_EQ(whispers[2].toName, "Ann");
  EXPECT_EQ(whispers[2].text, "of Harbour hi");
}

// A remote name that starts with a command word ("Q" quits) is carried
// over a wrapped whisper behind the whisper command, so that the caller's
// next line goes on whispering.
TEST_F(WhisperPageTest, AWrappedWhisperToARemotePersonNeverCarriesACommand) {
  std::unique_ptr<BridgeFile> bridge;
  StartWithAnn();
  Then([&] {
    bridge = BridgeListing(kMainChannel, {"Q of IRC"});
    Type("/WHISPER q of irc " + std::string(40, 'w') + " more words\r");
  });
  Then([&] { Type("still here\r"); });
  std::vector<MessageRecord> to_ann;
  Then([&] { to_ann = MessagesFor(*ann_); });
  RunSession();
  std::vector<std::string> whispered;
  for (const MessageRecord& message : RingMessages()) {
    if (message.type == MsgWhisper) {
      whispered.push_back(message.toName + ": " + message.text);
    }
  }
  EXPECT_EQ(whispered, (std::vector<std::string>{"Q of IRC: " + std::string(40, 'w'),
                                                 "Q of IRC: more words"}));
  std::vector<std::string> said;
  for (const MessageRecord& message : to_ann) {
    if (message.type != MsgWhisper) {
      said.push_back(std::to_string(message.type) + " " + message.text);
    }
  }
  EXPECT_EQ(said, (std::vector<std::string>{std::to_string(MsgSay) + " still here"}));
}

TEST_F(WhisperPageTest, PagesReachAnyChannelAndBbsNodes) {
  // NODEINFO.DAT: node 5 idle and pageable, node 6 busy.
  std::string info(8 * kNodeInfoRecordSize, '\0');
  // The file holds records 0 to 7, each found at its node number times the record size. Node 7
  // exists but its status is left unset, so paging it is refused like the busy node 6.
  info[5 * kNodeInfoRecordSize + node_info_field::kBbsStatus] = 3;
  info[6 * kNodeInfoRecordSize + node_info_field::kBbsStatus] = 3;
  info[6 * kNodeInfoRecordSize + node_info_field::kActivity] = 1;
  host_.files().SetFile("/chat/NODEINFO.DAT", info);
  const std::vector<Exchange> lines = {
      {"/PAGE ann come over", "<114:Ann>come over\r\n"},
      {"/P ann in there?", "<114:Ann>in there?\r\n"},  // configuring: accepted all the same
      {"/PAGE 5", "<115:5>"},
      {"/PAGE 6", "<116:6>"},
      {"/PAGE #5", "<115:5>"},
      {"/PAGE NODE 7", "<116:7>"},
      {"/PAGE", "<97:>"},
      {"/PAGE nobody at all", "<97:>"},
  };
  StartWithAnn();
  Then([&] { Move(*ann_, 5); });
  // The first page is typed alone so that Ann's change of state falls between her two pages.
  TypeLines({lines[0]});
  Then([&] { Move(*ann_, 5, SessionState::Configuring); });
  TypeLines({lines.begin() + 1, lines.end()});
  std::vector<MessageRecord> seen;
  std::string paged;
  Then([&] {
    seen = MessagesFor(*ann_);
    paged = host_.files().FileBytes("/chat/NODEINFO.DAT");
  });
  RunSession();
  ExpectAnswers(lines);
  // Only the two pages to Ann are messages; paging a BBS node shows up in NODEINFO.DAT instead.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgPage);
  EXPECT_EQ(seen[0].toName, "Ann");
  EXPECT_EQ(paged[5 * kNodeInfoRecordSize + node_info_field::kDoorStatus], 2);  // paged
  EXPECT_EQ(paged[6 * kNodeInfoRecordSize + node_info_field::kDoorStatus], 0);
}

TEST_F(WhisperPageTest, IgnoreListHoldsThirtyTwoNames) {
  std::vector<Exchange> lines;
  // Repeated names are not merged, so one user is enough to fill the list.
  for (int i = 0; i < 32; ++i) {
    lines.push_back({"/IGNORE ann", "<132:Ann>"});
  }
  lines.push_back({"/IGN ann", "<97:>"});  // full
  // The answer repeats the upper-cased name as typed, whereas ignoring shows it as the node file
  // holds it.
  lines.push_back({"/UNIGNORE ann", "<133:ANN>"});
  lines.push_back({"/UNIGN ann", "<133:ANN>"});  // still on the list after one
  StartWithAnn();
  TypeLines(lines);
  bool ignored = false;
  Then([&] { ignored = door().chat().ignores.IsIgnored("Ann"); });
  RunSession();
  ExpectAnswers(lines);
  // Two removals from 32 entries leave 30, so Ann is still ignored.
  EXPECT_TRUE(ignored);
}

TEST_F(WhisperPageTest, PagesAndChatRequestsReachOnlyCallersWhoCanTakeThem) {
  const std::vector<Exchange> lines = {
      {"/PAGE ann are you there", "<97:>"},  // still choosing a channel
      {"/CHAT ann", "<142:Ann>"},            // a request waits for her all the same
      {"/CHAT john", "<97:>"},               // not with oneself
      {"/CHAT #44", "<97:>"},                // past the node file
  };
  StartWithAnn();
  Then([&] { Move(*ann_, 0, SessionState::ChoosingChannel); });
  const std::vector<MessageRecord> seen = RunLines(lines);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, MsgChatRequest);
  EXPECT_EQ(seen[0].toName, "Ann");
}

}  // namespace
}  // namespace nb

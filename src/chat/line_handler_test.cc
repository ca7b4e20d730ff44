// Lines that become actions: the actor's own sentence, and the messages
// for the target and the onlookers.
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "util/format.h"

namespace nb {
namespace {

using test::ChatScript;
using test::Exchange;

class ActionChatTest : public ChatScript {
 protected:
  ActionChatTest() {
    host_.files().SetFile("/chat/NTRBACTN.LST",
                          "hug       0  ` hug`s everybody.\r\n"
                          "hug       1  ` hug`s ~~.\r\n"
                          "wink      1  ` wink`s at ~~.\r\n");
  }
};

TEST_F(ActionChatTest, TargetAndOnlookersEachGetTheirSentence) {
  const std::vector<Exchange> lines = {
      {"HUG ann", "You hug Ann.\r\n"},
      {"hug", "You hug everybody.\r\n"},
      {"wink ann secretly", "You wink at Ann.<184:>\r\n"},
  };
  StartWithAnn();
  const std::vector<MessageRecord> seen = RunLines(lines);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].type, MsgActTarget);
  EXPECT_EQ(seen[0].toName, "Ann");
  // 180 is empty here; the ring carries colour codes but no other code.
  EXPECT_EQ(seen[0].text, "John Q hugs <181:>you.");
  EXPECT_EQ(seen[1].type, MsgActOthers);
  EXPECT_EQ(seen[1].text, "John Q hugs Ann.");
  EXPECT_EQ(seen[2].type, MsgActAll);
  EXPECT_EQ(seen[2].text, "John Q hugs everybody.");
  EXPECT_EQ(seen[3].type, MsgActSecret);  // and nothing for the onlookers
  EXPECT_EQ(seen[3].text, "John Q winks at <181:>you.");
}

TEST_F(ActionChatTest, RoomSetsComeFirstAndTheLastAllowedLineIsNoAction) {
  WriteConfig("MAXLINES 10 2\r\nR1ENABLE\r\nR1KEYWRD DEN\r\nR1ACTION DEN.LST\r\n");
  host_.files().SetFile("/chat/DEN.LST",
                        "hug       0  ` hug`s the whole den.\r\n"
                        "dance     0  ` dance`s.\r\n");
  host_.files().SetFile("/chat/MAXLINES.BBS", "No lines left today.\r\n");
  const std::vector<Exchange> lines = {
      {"/JOIN DEN", "<136:Static Room>"},
      {"/A LIST",
       "<33:>\r\n<34:>\r\nHUG      WINK     \r\n<35:2>\r\n<33:>\r\n<34:>\r\n"
       "HUG      DANCE    \r\n<35:2>"},
      {"hug", "You hug the whole den."},
      {"wink ann", "No lines left today."},  // the second line of two is not performed
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

// Eight-letter verbs (the shipped list has FACEPALM and HIGHFIVE) keep a
// blank between them, and a full row leaves the 80th column free.
TEST_F(ActionChatTest, VerbsAreListedEightToALineNeverRunTogether) {
  std::string list;
  for (const char* verb : {"facepalm", "highfive", "c", "d", "e", "f", "g", "h", "i", "j"}) {
    list += PadRight(verb, 10, ' ') + "0  ` " + verb + "`s.\r\n";
  }
  host_.files().SetFile("/chat/NTRBACTN.LST", list);
  const std::vector<Exchange> lines = {
      {"/A LIST",
       "FACEPALM HIGHFIVE C        D        E        F        G        H        \r\n"
       "I        J        \r\n<35:10>\r\n"},
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

// A caller posting faster than the limit, by lines or by any command that
// posts: whatever the keys post counts, and once the burst is spent the
// keys wait. Nothing is refused or lost: every message goes out in order,
// and no three seconds carry more than the burst and the second message of
// a command that posts two.
struct PostingCase {
  const char* typed;  // pasted eight times at once
  std::vector<std::uint16_t> posts;
};

class PostingRateTest : public ChatScript, public ::testing::WithParamInterface<PostingCase> {};

TEST_P(PostingRateTest, EveryPostCountsAndWaitsItsTurn) {
  constexpr int kTimes = 8;
  constexpr int kBurst = 5;
  constexpr std::int64_t kWindowMs = 3000;
  WriteConfig("POSTRATE 5 3\r\n");
  StartWithAnn();
  // The fake time of each message's post: the ring's header is written
  // once a message.
  std::vector<std::int64_t> posted_ms;
  host_.files().AfterWrite([&](const FakeFileSystem::Access& access) {
    if (access.path == "/chat/NTRBMSGS.DTA" && access.offset == 0) {
      const DateTime now = host_.clock().Now();
      posted_ms.push_back((now.hour * 3600 + now.minute * 60 + now.second) * 1000 +
                          now.hundredths * 10);
    }
  });
  Then([&] {
    posted_ms.clear();
    for (int i = 0; i < kTimes; ++i) {
      CallerTypes(GetParam().typed);
    }
  });
  std::vector<std::uint16_t> types;
  For(40, [&] {
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      types.push_back(m.type);
    }
  });
  RunSession();
  std::vector<std::uint16_t> expected;
  for (int i = 0; i < kTimes; ++i) {
    expected.insert(expected.end(), GetParam().posts.begin(), GetParam().posts.end());
  }
  EXPECT_EQ(types, expected);
  // The session's departure comes after them.
  ASSERT_EQ(posted_ms.size(), expected.size() + 1);
  posted_ms.pop_back();
  for (std::size_t i = 0; i < posted_ms.size(); ++i) {
    std::size_t within = 0;
    for (std::size_t j = i; j < posted_ms.size() && posted_ms[j] - posted_ms[i] < kWindowMs; ++j) {
      ++within;
    }
    EXPECT_LE(within, static_cast<std::size_t>(kBurst + 1)) << "from message " << i;
  }
  EXPECT_EQ(test::CountOf(Sent(), "<198:>"), 1) << Sent();
}

INSTANTIATE_TEST_SUITE_P(
    LinesAndCommands, PostingRateTest,
    ::testing::Values(PostingCase{"hello\r", {MsgSay}},
                      PostingCase{"/WHISPER ann psst\r", {MsgWhisper}},
                      PostingCase{"/TITLE Den\r", {MsgTitle}},
                      PostingCase{"/INVITE ann\r", {MsgInvite}},
                      PostingCase{"/UNINVITE ann\r", {MsgUninvite}},
                      PostingCase{"/LOCK\r/UNLOCK\r", {MsgLock, MsgUnlock}},
                      PostingCase{"/CHAT ann\r", {MsgChatRequest}},
                      PostingCase{"/IGNORE ann\r/UNIGNORE ann\r", {MsgIgnoreOn, MsgIgnoreOff}},
                      PostingCase{"/CONFIG\rQ\r", {MsgAway, MsgConfigStart, MsgConfigEnd, MsgBack}},
                      PostingCase{"/A zips by\r", {MsgActAll}},
                      PostingCase{"/J\r/JOIN MAIN\r", {MsgLeave, MsgJoin, MsgLeave, MsgJoin}}));

}  // namespace
}  // namespace nb

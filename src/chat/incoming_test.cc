// The other nodes' messages as a session in the chat meets them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ChatScript;
using test::Exchange;
using test::TestNode;

// Runs a scripted caller against a second node, Ann, and checks what the caller's terminal is sent
// when messages from other nodes reach the session. The steps handed to Then run in order inside
// RunSession, so what they gather is checked afterwards or in a later step. Posting and looking
// are kept in separate steps, which gives the session a turn to read the message in between.
// ForgetSent empties the captured output, so the next Sent holds just the reaction.
class IncomingTest : public ChatScript {};

TEST_F(IncomingTest, TypedLineIsPostedAndIncomingLinesStepAroundTheHalfTypedOne) {
  StartWithAnn();
  Then([&] { Type("hello all\r"); });
  Then([&] {
    const auto messages = MessagesFor(*ann_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MsgSay);
    EXPECT_EQ(messages[0].fromName, kCaller);
    EXPECT_EQ(messages[0].text, "hello all");
    Type("half");
  });
  Then([&] {
    ForgetSent();
    Post(*ann_, MsgSay, "hi there");
  });
  RunSession();
  // The half-typed line is erased, Ann's line shown, then the line again;
  // the own line is never shown back.
  EXPECT_THAT(Sent(), HasSubstr("\r\x1b[K<105:Ann>hi there\r\n> half")) << Sent();
  EXPECT_THAT(Sent(), Not(HasSubstr("hello all")));
}

// One incoming message and what the caller in the main channel sees of
// it; an empty `shows` means it is dropped.
struct IncomingCase {
  std::uint16_t type;
  const char* from;
  const char* to;
  // Handed to PostMessage as it stands: a whisper from channel 5 is dropped here while a page from
  // 5 is shown, and for a chat request the number is the asking node.
  int channel;
  const char* text;
  const char* shows;
  // Left at 0 by rows that do not care; the row with 2 expects "~" before the name.
  std::uint16_t gender = 0;
};

TEST_F(IncomingTest, IncomingMessagesInAChannelFollowTheirRows) {
  constexpr const char* kMe = ChatScript::kCaller;
  constexpr const char* kIgnored = "Ignored Guy";
  const IncomingCase cases[] = {
      {MsgSay, "Ann", "", 0, "hi", "<105:Ann>hi\r\n"},
      {MsgSay, "Ann", "", 0, "hi", "<105:~Ann>hi\r\n", 2},
      {MsgSay, "Ann", "", 5, "hi", ""},
      {MsgSay, kMe, "", 0, "hi", ""},
      {MsgSay, kIgnored, "", 0, "hi", ""},
      {MsgSayWrapped, "Ann", "", 0, "part", "<105:Ann>part<108:>\r\n"},
      {MsgWhisper, "Ann", kMe, 0, "psst", "<106:Ann>psst\r\n"},
      {MsgWhisper, "Ann", kMe, 5, "psst", ""},
      {MsgWhisper, "Ann", "Bob", 0, "psst", ""},
      {MsgPage, "Ann", kMe, 5, "come", "<107:Ann>come\r\n"},
      {MsgPage, kIgnored, kMe, 0, "come", ""},
      {MsgArrive, kIgnored, "", 0, "", "<150:Ignored Guy>\r\n"},
      {MsgArrive, kMe, "", 0, "", ""},
      {MsgBack, kIgnored, "", 0, "", ""},
      {MsgAway, "Ann", "", 0, "", "<153:Ann>\r\n"},
      {MsgJoin, "Ann", "", 5, "", ""},
      {MsgLeave, "Ann", "", 0, "", "<159:Ann>\r\n"},
      {MsgIgnoreOn, "Ann", kMe, 0, "", "<156:Ann>\r\n"},
      {MsgIgnoreOff, "Ann", "Bob", 0, "", ""},
      {MsgLock, "Ann", "", 0, "", "<160:>\r\n"},
      {MsgUnlock, "Ann", "", 3, "", ""},
      {MsgChatRequest, "Ann", kMe, 2, "", "<162:Ann>\r\n<177:Ann>\r\n"},
      {MsgChatRequest, kIgnored, kMe, 3, "", ""},
      {MsgActAll, "Ann", "", 0, "Ann waves", "Ann waves\r\n"},
      {MsgActTarget, "Ann", kMe, 0, "Ann hugs you", "Ann hugs you\r\n"},
      {MsgActOthers, "Ann", kMe, 0, "Ann hugs John Q", ""},
      {MsgActOthers, "Ann", "Bob", 0, "Ann hugs Bob", "Ann hugs Bob\r\n"},
      {MsgActSecret, "Ann", kMe, 0, "Ann winks", "Ann winks<184:>\r\n"},
      {MsgConfigStart, kIgnored, "", 0, "", "<164:Ignored Guy>\r\n"},
      {MsgConfigEnd, "Ann", "", 0, "", "<165:Ann>\r\n"},
      {MsgTitle, kMe, "", 0, "Den", "<166:Den>\r\n"},
      {MsgInvite, "Ann", kMe, 7, "", "<167:Ann>\r\n<173:Ann>\r\n"},
      {MsgInvite, kMe, kMe, 7, "", ""},
      {MsgUninvite, "Ann", kMe, 7, "", "<168:Ann>\r\n"},
      // Ignoring a caller stops their invitations as it stops their lines.
      {MsgInvite, kIgnored, kMe, 7, "", ""},
      {MsgUninvite, kIgnored, kMe, 7, "", ""},
      {MsgEject, "Ann", "Bob", 0, "", "<169:Ann>\r\n"},
      {MsgSplitOff, "Ann", "", 0, "", ""},
      {MsgBroadcast, kMe, "", 9, "news", "<171:>news\r\n"},
      // A departure takes the sender off the ignore list.
      {MsgDepart, kIgnored, "", 0, "", "<152:Ignored Guy>\r\n"},
      {MsgBack, kIgnored, "", 0, "", "<151:Ignored Guy>\r\n"},
  };
  StartWithAnn();
  Then([&] { door().chat().ignores.AddIgnore(kIgnored); });
  std::vector<std::string> seen;
  for (const IncomingCase& c : cases) {
    Then([&, c] {
      ForgetSent();
      ann_->files.messages().PostMessage(c.type, c.from, c.to,
                                         static_cast<std::uint16_t>(c.channel), c.gender, c.text);
    });
    Then([&] { seen.push_back(Sent()); });
  }
  RunSession();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const IncomingCase& c = cases[i];
    if (*c.shows == '\0') {
      EXPECT_EQ(seen[i], "") << "case " << i;
    } else {
      // Erased line, the notice, the input prompt again.
      EXPECT_EQ(seen[i], std::string("\r\x1b[K") + c.shows + "> ") << "case " << i;
    }
  }
  EXPECT_TRUE(door().chat().requests.From(2));
  EXPECT_FALSE(door().chat().requests.From(3));
}

// A sender that does not know of do-not-disturb still posts pages and chat
// requests: the caller who switched it on is not shown them.
TEST_F(IncomingTest, DoNotDisturbHoldsAgainstSendersThatPostAnyway) {
  constexpr const char* kMe = ChatScript::kCaller;
  StartWithAnn();
  Then([&] { door().chat().commands.DispatchCommand("/DND", false); });
  std::vector<std::string> seen;
  for (const std::uint16_t type : {MsgPage, MsgChatRequest, MsgWhisper}) {
    // The type is copied because the loop variable is gone when the step runs.
    Then([&, type] {
      ForgetSent();
      // A chat request's channel is its sender's node.
      const std::uint16_t channel = type == MsgChatRequest ? 2 : 0;
      ann_->files.messages().PostMessage(type, "Ann", kMe, channel, 0, "psst");
    });
    Then([&] { seen.push_back(Sent()); });
  }
  RunSession();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "");
  EXPECT_EQ(seen[1], "");
  EXPECT_THAT(seen[2], HasSubstr("<106:Ann>psst"));
  EXPECT_FALSE(door().chat().requests.From(2));
}

TEST_F(IncomingTest, InTheSplitScreenTooAnIgnoredCallersInvitationsAreNotShown) {
  StartWithAnn();
  Then([&] { Type("/J\r/UNLOCK\r/SPLIT\r/IGNORE ann\r"); });
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::SplitScreen);
    ForgetSent();
    Post(*ann_, MsgInvite, "", ChatScript::kCaller, 2);
    Post(*ann_, MsgUninvite, "", ChatScript::kCaller, 2);
    Post(*ann_, MsgLock, "", "", 1);
  });
  RunSession();
  EXPECT_THAT(Sent(), Not(HasSubstr("<167:"))) << Sent();
  EXPECT_THAT(Sent(), Not(HasSubstr("<168:"))) << Sent();
  EXPECT_THAT(Sent(), HasSubstr("<160:>")) << Sent();
}

// JOIN is not taken in split screen, and neither is the move an ejection
// makes in a channel: the one ejected is told on the message line, and stays.
TEST_F(IncomingTest, AnEjectionInTheSplitScreenIsShownAndLeavesTheCallerThere) {
  StartWithAnn();
  Then([&] { Type("/J\r/UNLOCK\r/SPLIT\r"); });
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).session_state(), SessionState::SplitScreen);
    Move(*ann_, 1);
    ForgetSent();
    Post(*ann_, MsgEject, "", ChatScript::kCaller, 1);
  });
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("\x1b[24;1f<169:Ann>")) << Sent();
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::SplitScreen);
    EXPECT_EQ(NodeRecordOf(1).channel, 1);
  });
  RunSession();
}

// The caller is away in the break-in here, so the line said in channel 0 must stay unseen while
// the kill addressed to the caller by name still takes effect. The session then closes in the
// normal way and leaves MsgDepart as the last message Ann reads.
TEST_F(IncomingTest, KillEndsTheSessionFromAsideTheChat) {
  StartWithAnn();
  Then([&] { PressF(2); });  // the sysop's break-in
  Then([&] {
    ForgetSent();
    Post(*ann_, MsgSay, "not shown");
    Post(*ann_, MsgKill, "", ChatScript::kCaller, 0);
  });
  RunSession();
  EXPECT_THAT(Sent(), Not(HasSubstr("not shown")));
  EXPECT_THAT(Sent(), HasSubstr("\r\n<122:>\r\n")) << Sent();
  EXPECT_THAT(Sent(), HasSubstr("<127:>"));  // the normal end
  EXPECT_EQ(MessagesFor(*ann_).back().type, MsgDepart);
}

// The message names nobody, yet it ends the session: the notice is on the screen, the log has its
// entry and the node record is left offline.
TEST_F(IncomingTest, EvacuationEndsEveryNodeItReaches) {
  StartWithAnn();
  Then([&] { ann_->files.messages().PostMessage(MsgEvacuate, "", "", 0, 0, ""); });
  RunSession();
  EXPECT_TRUE(ScreenShows("<121:>"));
  EXPECT_THAT(ActivityLog(), HasSubstr(": Evac.\r\n"));
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
}

TEST_F(IncomingTest, SplitScreenTakesItsOwnRowsAndTheOwnersQuitEndsIt) {
  StartWithAnn();
  Then([&] { Type("/J\r/UNLOCK\r/SPLIT\r"); });  // into the own channel, split
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::SplitScreen);
    Move(*ann_, 1);
    ForgetSent();
    Post(*ann_, MsgLock, "", "", 1);
    // Posted to the caller's own channel, yet absent from the exact comparison in the next step: a
    // split screen shows the lock notice but not this said line.
    Post(*ann_, MsgSay, "dropped", "", 1);
  });
  Then([&] {
    EXPECT_EQ(Sent(), "\r\x1b[24;1f<160:>\r\n");  // on the message line
    ForgetSent();
    Type("exit\r");
  });
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    EXPECT_EQ(NodeRecordOf(1).channelFlags & kChannelSplit, 0);
    EXPECT_THAT(Sent(), HasSubstr("<38:John Q>")) << Sent();
    std::vector<std::uint16_t> types;
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      types.push_back(m.type);
    }
    // John's own notice switched him too, and his quit ended it for all.
    const std::vector<std::uint16_t> tail = {MsgSplitOn, MsgJoin, MsgSplitOff, MsgJoin};
    // Stops the test before end() - 4 could reach ahead of the vector's start; messages before the
    // last four are not looked at.
    ASSERT_GE(types.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), types.end() - 4));
  });
  RunSession();
}

}  // namespace
}  // namespace nb

// The chat as one node's session meets it: the caller's typing, the other
// nodes' messages and the commands, on the fake host with other nodes'
// files beside it.
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "util/text.h"

namespace nb {
namespace {

using testing::ChatScript;
using testing::TestNode;

// Runs a whole chat session for one caller, John on node 1, and checks the text sent to him, the
// messages other nodes read and his node record. Then() queues a step and RunSession() plays the
// steps in order, letting the session work between them; so one step acts, the next looks, and
// results needed later are kept in variables outside the steps. Expected texts show prompts as a
// number with its arguments, as in <105:Ann>. The fixtures built on this one add tables of typed
// lines with their answers, prepared channels and node lists.
class ChatSessionTest : public ChatScript {
 protected:
  // Connects the caller and starts Ann on node 2 in the main channel.
  void StartWithAnn() {
    // Ann exists only once this step has run, so ann_ may be used in later steps but not in the
    // test body before RunSession().
    Then([&] {
      Connect();
      ann_ = OtherNode(2, "Ann");
    });
  }
  std::unique_ptr<TestNode> ann_;
};

TEST_F(ChatSessionTest, TypedLineIsPostedAndIncomingLinesStepAroundTheHalfTypedOne) {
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
  EXPECT_NE(Sent().find("\r\x1b[K<105:Ann>hi there\r\n> half"), std::string::npos) << Sent();
  EXPECT_EQ(Sent().find("hello all"), std::string::npos);
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

// One incoming message and what the caller in the main channel sees of
// it; an empty `shows` means it is dropped.
struct IncomingCase {
  std::uint16_t type;
  const char* from;
  const char* to;
  // Said lines count by channel: John is in 0, so 5 is elsewhere. A chat request carries the
  // asking node here instead, which the checks on requests.From() read back as 2.
  int channel;
  const char* text;
  const char* shows;
  std::uint16_t gender = 0;
};

TEST_F(ChatSessionTest, IncomingMessagesInAChannelFollowTheirRows) {
  constexpr const char* kMe = ChatScript::kCaller;
  constexpr const char* kIgnored = "Ignored Guy";
  // The rows share one session and must keep their order: the ignored user's MsgBack shows nothing
  // while he is on the list, and shows <151:> after his MsgDepart has taken him off.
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
    // The row is copied into the step, because the step runs in RunSession(), after the loop has
    // ended.
    Then([&, c] {
      ForgetSent();
      // Posted through Ann's files whatever the row's name is, so a row can also come from the
      // ignored user or bear John's own name.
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
      // Nothing at all may be sent: a dropped message does not even redraw the prompt.
      EXPECT_EQ(seen[i], "") << "case " << i;
    } else {
      // Erased line, the notice, the input prompt again.
      EXPECT_EQ(seen[i], std::string("\r\x1b[K") + c.shows + "> ") << "case " << i;
    }
  }
  EXPECT_TRUE(door().chat().requests.From(2));
  EXPECT_FALSE(door().chat().requests.From(3));
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

// Lines typed one after another and a piece of what each answers.
struct Exchange {
  const char* typed;
  // Searched for anywhere in the answer, so "> " asks for no more than the prompt coming back.
  const char* answer;
};

class ChatCommandsTest : public ChatSessionTest {
 protected:
  // Each line is typed at an idle moment; the next records the answer.
  void TypeLines(const std::vector<Exchange>& lines) {
    for (const Exchange& line : lines) {
      // Copied, since some tests pass temporary lists such as {lines[0]} that are gone when the
      // step runs.
      Then([&, line] {
        ForgetSent();
        Type(std::string(line.typed) + "\r");
      });
      Then([&] { answers_.push_back(Sent()); });
    }
  }
  // answers_ grows over several TypeLines() calls, so this takes the lines of the whole test in
  // the order typed. Stopping at lists of unequal length keeps each answer beside its own line.
  void ExpectAnswers(const std::vector<Exchange>& lines) {
    ASSERT_EQ(answers_.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(answers_[i].find(lines[i].answer), std::string::npos)
          << lines[i].typed << " answered " << answers_[i];
    }
  }
  std::vector<std::string> answers_;
};

TEST_F(ChatCommandsTest, WhisperIgnoreAndTheRefusals) {
  // The rows build on each other: /UNIGNORE works once after /IGNORE and is refused the second
  // time, when Ann is no longer on the list.
  const std::vector<Exchange> lines = {
      {"/", "<96:>"},          // no command word: a whisper to nobody
      {"/KILL Ann", "<96:>"},  // not a sysop: a whisper to "KILL Ann"
      {"/ann how are you", "<112:Ann>"},
      {"/WHISPER ann fine?", "<112:Ann>"},
      {"/john hi", "<113:>"},  // to oneself
      {"/SPLIT", "<97:>"},     // not in the own channel
      {"/JOIN #44", "<97:>"},  // past the node file
      {"/JOIN nobody", "<97:>"},
      {"/IGNORE an", "<97:>"},  // a whole name is needed
      {"/IGNORE ann", "<132:Ann>"},
      {"/UNIGNORE ann", "<133:ANN>"},
      {"/UNIGNORE ann", "<97:>"},
      {"/T", "<94:"},
      {"caret ^ line", "<110:>"},
      {"/caret ^ line", "<96:>"},  // a command may hold one
      {"/HELP", "> "},
  };
  StartWithAnn();
  TypeLines(lines);
  std::vector<MessageRecord> to_ann;
  // Read while the session still runs: at its end it posts MsgDepart, which would be counted as a
  // fifth message.
  Then([&] { to_ann = MessagesFor(*ann_); });
  RunSession();
  ExpectAnswers(lines);
  ASSERT_EQ(to_ann.size(), 4u);  // two whispers and the two notices
  EXPECT_EQ(to_ann[0].type, MsgWhisper);
  EXPECT_EQ(to_ann[0].toName, "Ann");
  EXPECT_EQ(to_ann[0].text, "how are you");
  EXPECT_EQ(to_ann[1].text, "fine?");
  EXPECT_EQ(to_ann[2].type, MsgIgnoreOn);
  EXPECT_EQ(to_ann[3].type, MsgIgnoreOff);
  EXPECT_EQ(to_ann[3].toName, "Ann");  // the name as Ann's node holds it
}

TEST_F(ChatCommandsTest, WhisperOnlyReachesTheSameChannel) {
  const std::vector<Exchange> lines = {{"/ann hi", "<96:>"}};
  StartWithAnn();
  // John stays in channel 0, so Ann in 5 is no target for the whisper and he gets the same answer
  // as for a name that nobody bears.
  Then([&] { Move(*ann_, 5); });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ChatCommandsTest, SysopCommandsForSysopsOnly) {
  // This makes John a sysop. Without it "/KILL Ann" is taken for a whisper, as the test of
  // refusals above shows.
  WriteConfig("SYSOP    10\r\n");
  const std::vector<Exchange> lines = {
      {"/BROADCAST hear ye", "<171:>hear ye"},  // the sysop's own node shows it too
      {"/KILL ann", "> "},
      {"/HIDE", "> "},
  };
  StartWithAnn();
  TypeLines(lines);
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ExpectAnswers(lines);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgBroadcast);
  EXPECT_EQ(seen[1].type, MsgKill);
  EXPECT_EQ(seen[1].toName, "Ann");
  EXPECT_NE(ActivityLog().find("Broadcast Msg: hear ye"), std::string::npos);
  EXPECT_NE(ActivityLog().find("*** SYSOP ACCESS GRANTED ***"), std::string::npos);
}

TEST_F(ChatCommandsTest, ProfanityFilterByChannelAndTheConfirmation) {
  WriteConfig("USEPROF\r\nPRVPROF\r\nMSGON\r\nR1ENABLE\r\nR1KEYWRD FREE\r\nR1PROF\r\n");
  host_.files().SetFile("/chat/PROFANIT.LST", "darn\r\n");
  host_.files().SetFile("/chat/PROFANIT.BBS", "Mind your language.\r\n");
  // The same word meets different rules as John moves, so the order counts: refused in the main
  // channel, whatever its case and also behind a slash, then passed in his own channel and in room
  // 1, which has R1PROF.
  const std::vector<Exchange> lines = {
      {"well DARN it", "Mind your language."},
      {"/A says darn", "Mind your language."},
      {"fine words", "<111:>"},
      {"/J", "<134:John Q>"},  // the own channel: PRVPROF lets it pass
      {"darn again", "<111:>"},
      {"/JOIN FREE", "<136:Static Room>"},
      {"darn in here", "<111:>"},
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ChatCommandsTest, LastAllowedLineIsPostedAndTheNextRefused) {
  // The 2 is the number of lines he may post; the third gets the text of MAXLINES.BBS instead and,
  // as the count below shows, does not reach Ann.
  WriteConfig("MAXLINES 10 2\r\n");
  host_.files().SetFile("/chat/MAXLINES.BBS", "No lines left today.\r\n");
  const std::vector<Exchange> lines = {
      {"one", "> "},
      {"two", "> "},
      {"three", "No lines left today."},
  };
  StartWithAnn();
  TypeLines(lines);
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ExpectAnswers(lines);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, "two");
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

class ChannelsTest : public ChatCommandsTest {
 protected:
  // Sets the bit of John's node number in the invited bits of Ann's own record. The write is what
  // lets John's session see it; a change in her copy alone would stay there.
  void AnnInvitesJohn() {
    SetBit(ann_->files.nodes().own().invited, 1);
    ann_->files.nodes().WriteOwn();
  }
};

TEST_F(ChannelsTest, LockedNodeChannelAdmitsOnlyTheInvited) {
  const std::vector<Exchange> lines = {
      {"/JOIN ann", "<100:>"},  // a node channel starts locked
      {"/JOIN ann", "<139:>\r\n<134:Ann>\r\n<38:Ann>"},
  };
  StartWithAnn();
  TypeLines({lines[0]});
  Then([&] { AnnInvitesJohn(); });
  TypeLines({lines[1]});
  std::vector<MessageRecord> seen;
  int channel = -1;
  Then([&] {
    seen = MessagesFor(*ann_);
    channel = NodeRecordOf(1).channel;
  });
  RunSession();
  ExpectAnswers(lines);
  ASSERT_EQ(seen.size(), 2u);
  // A move posts twice: the leave to the old channel 0, the join to the new one, 2. A node's
  // channel has the node's own number.
  EXPECT_EQ(seen[0].type, MsgLeave);
  EXPECT_EQ(seen[0].channel, 0);
  EXPECT_EQ(seen[1].type, MsgJoin);
  EXPECT_EQ(seen[1].channel, 2);
  EXPECT_EQ(channel, 2);
}

TEST_F(ChannelsTest, EmptyJoinCyclesThroughOwnChannelRoomsAndMain) {
  // One pass of the cycle from channel 0: own channel 1, room 2, back to 0. Rooms 1 and 3 are not
  // enabled and are passed over, as room 4 is.
  WriteConfig("R2ENABLE\r\nR2TITLE  The Den\r\nR4ENABLE\r\nR4MINSEC 100\r\n");
  const std::vector<Exchange> lines = {
      {"/J", "<134:John Q>"},
      {"/J", "<135:John Q>\r\n<136:The Den>"},  // room 4 is for level 100
      {"/J", "<137:The Den>\r\n<138:>"},
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ChannelsTest, RoomsByKeywordAndARoomThatKeepsItsCallers) {
  // A typed name is raised to capitals before the comparison but the keyword is not, so "lounge"
  // finds LOUNGE while "den" misses the keyword in small letters.
  WriteConfig(
      "R1ENABLE\r\nR1KEYWRD LOUNGE\r\nR1FSTAY\r\nR1HELLO  LOUNGE\r\n"
      "R2ENABLE\r\nR2KEYWRD den\r\n");
  host_.files().SetFile("/chat/LOUNGE.BBS", "Welcome to the lounge.\r\n");
  const std::vector<Exchange> lines = {
      {"/JOIN den", "<97:>"},  // the keyword is compared as configured
      {"/JOIN lounge", "<136:Static Room>\r\nWelcome to the lounge."},
      {"/JOIN MAIN", "<101:>"},
  };
  StartWithAnn();
  TypeLines(lines);
  int channel = -1;
  Then([&] { channel = NodeRecordOf(1).channel; });
  RunSession();
  ExpectAnswers(lines);
  // A room's channel is 250 plus its number: 250 + 1 = 251. John still being there shows that
  // /JOIN MAIN did not move him.
  EXPECT_EQ(channel, 251);
}

TEST_F(ChannelsTest, SplitScreenChannelIsFullAtSevenMembers) {
  WriteConfig("NODEREC  9\r\n");
  std::vector<std::unique_ptr<TestNode>> others;
  const std::vector<Exchange> lines = {{"/JOIN ann", "<102:>"}, {"/JOIN ann", "<134:Ann>"}};
  StartWithAnn();
  Then([&] {
    NodeRecord& ann = ann_->files.nodes().own();
    ann.channelFlags = kChannelSplit;  // unlocked, split
    ann.channel = 2;
    ann_->files.nodes().WriteOwn();
    // Ann and nodes 3 to 8 make seven members. With node 8 sent back to channel 0 there are six,
    // and John becomes the seventh.
    for (int n = 3; n <= 8; ++n) {
      others.push_back(OtherNode(n, "Member " + std::to_string(n)));
      Move(*others.back(), 2);
    }
  });
  TypeLines({lines[0]});
  Then([&] { Move(*others.back(), 0); });  // six left: one more may join
  TypeLines({lines[1]});
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ChannelsTest, OwnChannelLockTitleInviteAndTheEject) {
  const std::vector<Exchange> lines = {
      {"/UNLOCK", "<141:>"},
      {"/LOCK", "<140:>"},
      {"/TITLE The Den of Very Long Titles Indeed", "<146:The Den of Very Long Titl>"},
      {"/INVITE ann", "<147:Ann>"},
      {"/UNINVITE ann", "<148:Ann>"},
  };
  StartWithAnn();
  // John himself stays in the main channel: the commands below work on his own channel from
  // outside it.
  Then([&] { Move(*ann_, 1); });  // Ann sits in John's channel
  TypeLines(lines);
  std::vector<MessageRecord> seen;
  NodeRecord own;
  Then([&] {
    seen = MessagesFor(*ann_);
    own = NodeRecordOf(1);
  });
  RunSession();
  ExpectAnswers(lines);
  std::vector<std::uint16_t> types;
  for (const MessageRecord& m : seen) {
    types.push_back(m.type);
    if (m.type != MsgInvite && m.type != MsgUninvite) {
      EXPECT_EQ(m.channel, 1) << m.type;  // the own channel's notices
    }
  }
  // Five commands give six messages: /UNINVITE posts the withdrawal and then an eject, because Ann
  // is sitting in the channel at that moment.
  EXPECT_EQ(types, (std::vector<std::uint16_t>{MsgUnlock, MsgLock, MsgTitle, MsgInvite, MsgUninvite,
                                               MsgEject}));
  EXPECT_EQ(seen.back().toName, "Ann");
  // Titles are cut after 25 characters, in the record as in the answer.
  EXPECT_EQ(own.title, "The Den of Very Long Titl");
  EXPECT_EQ(own.channelFlags & kChannelLocked, kChannelLocked);
  EXPECT_FALSE(BitIsSet(own.invited, 2));
}

TEST_F(ChannelsTest, EjectedCallerIsSentToTheMainChannel) {
  StartWithAnn();
  Then([&] {
    // The invitation is written before the command is typed. Ann's channel is locked, and without
    // it John would never be in channel 2 to be ejected.
    AnnInvitesJohn();
    Type("/JOIN ann\r");
  });
  Then([&] {
    ForgetSent();
    Post(*ann_, MsgEject, "", ChatScript::kCaller, 2);
  });
  // Starts at -1 because 0 is the expected result: a step that never ran must not look like
  // success.
  int channel = -1;
  Then([&] { channel = NodeRecordOf(1).channel; });
  RunSession();
  EXPECT_NE(Sent().find("<169:Ann>\r\n<135:Ann>\r\n<138:>"), std::string::npos) << Sent();
  EXPECT_EQ(channel, 0);
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

class LineInputTest : public ChatSessionTest {};

TEST_F(LineInputTest, LongLineWrapsAtTheLastBlankAndCarriesTheWord) {
  // 60 characters, a blank, then "carried" runs past column 62.
  const std::string first(60, 'a');
  StartWithAnn();
  // Sixty letters, the blank and "c" fill the 62 columns; the "a" that follows is the 63rd key and
  // sets off the wrap. The line is cut at the blank, which is dropped, and "ca" starts the next
  // one.
  Then([&] { Type(first + " carried on\r"); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgSayWrapped);
  EXPECT_EQ(seen[0].text, first);
  EXPECT_EQ(seen[1].type, MsgSay);
  EXPECT_EQ(seen[1].text, "carried on");
  // The carried "c" is erased with the blank before it, the mark follows.
  EXPECT_NE(Sent().find(first + " c\b \b\b \b<108:>\r\n> c"), std::string::npos) << Sent();
}

TEST_F(LineInputTest, LineWithoutBlanksWrapsWhole) {
  StartWithAnn();
  // The 63rd key sets off the wrap again, but there is no blank to go back to, so it goes out with
  // the line: 63 letters are posted, and "y" stands alone on the next.
  Then([&] { Type(std::string(63, 'x') + "y\r"); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, std::string(63, 'x'));
  EXPECT_EQ(seen[1].text, "y");
}

TEST_F(LineInputTest, WrappedWhisperGoesOnToTheSameUser) {
  StartWithAnn();
  // "/ann " counts toward the width: 5 + 55 + the blank + "m" = 62, so the "o" wraps. The rest
  // needs no new "/ann " to stay a whisper.
  Then([&] { Type("/ann " + std::string(55, 'w') + " more words\r"); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgWhisper);
  EXPECT_EQ(seen[0].text, std::string(55, 'w'));
  EXPECT_EQ(seen[1].type, MsgWhisper);
  EXPECT_EQ(seen[1].toName, "Ann");
  EXPECT_EQ(seen[1].text, "more words");
}

TEST_F(LineInputTest, OnlyPrintableKeysButTheAtSignReachTheLine) {
  StartWithAnn();
  Then([&] {
    ForgetSent();
    // "@", control characters, DEL and bytes above 126 are refused; a
    // backspace on the empty line does nothing.
    CallerTypes("\b@a\x01\x1b\x7f\xff@b\bc\r");
  });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "ac");
  EXPECT_EQ(Sent().find('@'), std::string::npos);
  // The backspace after "b" takes it off the line and off the screen, by stepping back, writing a
  // blank and stepping back again; "c" then follows "a".
  EXPECT_EQ(Sent().substr(0, 7), "ab\b \bc\r") << Sent();
}

TEST_F(LineInputTest, TenThousandKeysWithoutEnterBecomeLinesOfSixtyTwo) {
  std::string typed;
  // This gives 2000 words of five keys. Twelve words take 60 keys and the 63rd falls into the
  // thirteenth, so a line is posted with 59 characters, and 10000 keys make 166 lines with 40 keys
  // over.
  while (typed.size() < 10000) {
    typed += "word ";
  }
  WriteConfig("MSGREC   1000\r\n");  // Ann reads them all at the end
  StartWithAnn();
  Then([&] { CallerTypes(typed); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_GT(seen.size(), 150u);
  std::size_t carried = 0;
  for (const MessageRecord& m : seen) {
    EXPECT_EQ(m.type, MsgSayWrapped);
    EXPECT_LE(m.text.size(), 62u);
    // The one is for the blank at each break, which is typed but posted with neither line.
    carried += m.text.size() + 1;
  }
  EXPECT_LE(typed.size() - carried, 62u);  // the rest is still being typed
  EXPECT_LE(door().input().input_line().size(), 62u);
}

TEST_F(LineInputTest, SysopBreakInStepsAroundTheLineAndEchoesBothSides) {
  StartWithAnn();
  Then([&] { Type("half"); });
  Then([&] {
    ForgetSent();
    PressF(2);
  });
  Then([&] {
    EXPECT_EQ(Sent().substr(0, 4), "\r\x1b[K");  // the line is erased first
    EXPECT_NE(Sent().find("<128:>\r\n<118:>\r\n"), std::string::npos) << Sent();
    ForgetSent();
    Type("hi");
    CallerTypes("yo\r");
  });
  Then([&] {
    EXPECT_EQ(Sent(), "hiyo\r\n");
    EXPECT_EQ(MessagesFor(*ann_).back().type, MsgAway);
    PressF(2);
  });
  Then([&] { EXPECT_NE(Sent().find("<119:>\r\n> half"), std::string::npos) << Sent(); });
  RunSession();
}

TEST_F(LineInputTest, JoinMenuTakesOneAllowedDigitAndEnter) {
  WriteConfig(
      "JOINMENU\r\nR1ENABLE\r\nR1TITLE  Open Room\r\n"
      "R3ENABLE\r\nR3TITLE  Closed Room\r\nR3MINAGE 99\r\n");
  Then([&] {
    // A room's digit is its number plus 2: room 1 is picked with 3, and room 3 would be 5. Its
    // minimum age of 99 shuts John out, so it is neither listed nor accepted.
    EXPECT_TRUE(ScreenShows("<196:3>Open Room"));
    EXPECT_FALSE(ScreenShows("Closed Room"));
    EXPECT_TRUE(ScreenShows("<197:>"));
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::ChoosingChannel);
    Connect();
    Type("5");  // room 3: shown and erased at once
  });
  Then([&] {
    EXPECT_EQ(Sent(), "5\b \b");
    ForgetSent();
    Type("8");  // never a room
  });
  Then([&] {
    EXPECT_EQ(Sent(), "8\b \b");
    ForgetSent();
    // 3 is a valid choice, so it stays until the backspace; 1 then stands for the main channel, as
    // the record's channel 0 shows.
    Type("3\b1\r");
  });
  Then([&] {
    EXPECT_NE(Sent().find("3\b \b1\r\n\r\n<125:>\r\n<138:>\r\n"), std::string::npos) << Sent();
    EXPECT_NE(Sent().find("<37:>"), std::string::npos);
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    EXPECT_EQ(NodeRecordOf(1).channel, 0);
  });
  RunSession();
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

class ListsTest : public ChatCommandsTest {
 protected:
  // NODEINFO.DAT with the BBS's status and activity for nodes 3 to 6.
  void WriteNodeInfo() {
    // Eleven records, for the numbers 0 to 10: a record is found at node number times record size,
    // so room for number 0 has to be there too.
    std::string info(11 * kNodeInfoRecordSize, '\0');
    auto set = [&](int node, int status, int activity, const std::string& caller) {
      const std::size_t at = node * kNodeInfoRecordSize;
      info[at + node_info_field::kBbsStatus] = static_cast<char>(status);
      info[at + node_info_field::kActivity] = static_cast<char>(activity);
      // The name is stored as a length byte and then its characters. The replace swaps as many
      // bytes as it writes, so the records after it stay in place.
      info[at + node_info_field::kCallerName] = static_cast<char>(caller.size());
      info.replace(at + node_info_field::kCallerName + 1, caller.size(), caller);
    };
    set(3, 2, 0, "");
    set(4, 3, 1, "Bbs Guy");
    set(5, 1, 0, "");
    set(6, 9, 0, "");
    host_.files().SetFile("/chat/NODEINFO.DAT", info);
  }
  std::vector<std::unique_ptr<TestNode>> others_;
};

TEST_F(ListsTest, UserListShowsChatNodesAndTheBbsStatusOfTheRest) {
  WriteNodeInfo();
  const std::vector<Exchange> lines = {{"/USERS", "<2:>\r\n<3:>\r\n"}};
  StartWithAnn();
  Then([&] {
    Move(*ann_, 1);
    door().chat().ignores.AddIgnore("Ann");
    others_.push_back(OtherNode(3, "Hidden Harry"));
    // A hidden node is listed as if it were not in the chat: Harry's line falls back to the status
    // 2 that NODEINFO.DAT holds for node 3, shown as <15:>.
    others_.back()->files.nodes().own().hidden = 1;
    others_.back()->files.nodes().WriteOwn();
    others_.push_back(OtherNode(7, "Menu Mo"));
    // Node 7 has no status in NODEINFO.DAT, so still being at the menu keeps Mo off the list
    // altogether.
    Move(*others_.back(), 0, SessionState::ChoosingChannel);
    others_.push_back(OtherNode(8, "Cora"));
    Move(*others_.back(), 252, SessionState::Configuring);
  });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
  const std::string& list = answers_[0];
  EXPECT_NE(list.find("<4:1>John Q<5:>\r\n<4:2>Ann<6:John Q><9:>\r\n<4:3><15:>\r\n"
                      "<4:4><16:Bbs Guy><17:>\r\n<4:5><14:>\r\n<4:8>Cora<8:Static Room><13:>\r\n"),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("<4:6>"), std::string::npos);  // a status without a prompt
  EXPECT_EQ(list.find("Menu Mo"), std::string::npos);
  EXPECT_EQ(list.find("Harry"), std::string::npos);
}

TEST_F(ListsTest, RoomListAndWhoIsHereCountOnlyVisibleCallersInAChannel) {
  WriteConfig("R2ENABLE\r\nR2KEYWRD DEN\r\nR2TITLE  The Den\r\nR3ENABLE\r\nR3MINSEC 99\r\n");
  StartWithAnn();
  Then([&] {
    Move(*ann_, 1);
    ann_->files.nodes().own().title = "";
    others_.push_back(OtherNode(3, "Hidden Harry"));
    others_.back()->files.nodes().own().hidden = 1;
    others_.back()->files.nodes().WriteOwn();
    others_.push_back(OtherNode(4, "Bob"));
    others_.push_back(OtherNode(5, "Carl"));
    others_.push_back(OtherNode(6, "Dora"));
    Move(*others_.back(), 252);
  });
  const std::vector<Exchange> lines = {
      {"/ROOMS", "<22:>\r\n<23:>\r\n"},
      {"", "<37:>\r\n<41:Bob><43:><41:Carl><45:>\r\n"},
  };
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
  const std::string& rooms = answers_[0];
  // The three are John, Bob and Carl; Harry is hidden, Ann and Dora are elsewhere. Names and
  // blanks before <27:> fill 52 characters in each form: 21 + 31 here, 8 + 18 + 26 for John's
  // channel, 3 + 8 + 7 + 34 for DEN.
  EXPECT_NE(rooms.find("<24:>Natterby Main Channel" + std::string(31, ' ') +
                       "<27:><26:>3<27:><29:><27:><31:>\r\n"),
            std::string::npos)
      << rooms;
  EXPECT_NE(rooms.find("<24:>John Q's" + std::string(18, ' ') + "<25:>" + std::string(26, ' ') +
                       "<27:><26:>1<27:><28:><27:><31:>\r\n"),
            std::string::npos)
      << rooms;
  EXPECT_NE(rooms.find("<24:>DEN" + std::string(8, ' ') + "<25:>The Den" + std::string(34, ' ') +
                       "<27:><26:>1<27:>\r\n"),
            std::string::npos)
      << rooms;
  EXPECT_EQ(rooms.find("Static Room"), std::string::npos);  // room 3 is closed to him
}

TEST_F(ListsTest, WhoIsHereAloneAndTheInformationScreen) {
  WriteConfig("REG1     Favourite food?\r\nREG3     Pets?\r\n");
  const std::vector<Exchange> lines = {
      {"", "<37:>\r\n<40:>\r\n"},
      {"/INFO ann",
       "<87:Ann>\r\n\r\nAnn<88:30>unknown unknown<89:Springfield>\r\n\r\n"
       "<90:Favourite food?>\r\n<91:>\r\n<90:Pets?>\r\n<91:>\r\n"},
      {"/I nobody", "<86:NOBODY>\r\n"},
  };
  StartWithAnn();
  // Leaves John alone in the main channel, which the first answer <40:> needs; /INFO still finds
  // Ann from there.
  Then([&] { Move(*ann_, 5); });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ListsTest, InformationScreenWithoutPreferences) {
  WriteConfig("NOSPREF\r\n");
  const std::vector<Exchange> lines = {{"/INFO ann", "Ann<92:30> unknown<89:Springfield>"}};
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

class SessionStatesTest : public ChatCommandsTest {};

TEST_F(SessionStatesTest, AcceptedChatCarriesKeysBothWaysUntilAQuitWord) {
  StartWithAnn();
  // The request has to be there first: /CHAT accepts a waiting request, and without one it sends a
  // request itself.
  Then([&] { Post(*ann_, MsgChatRequest, "", ChatScript::kCaller, 2); });
  Then([&] {
    ForgetSent();
    Type("/CHAT ann\r");
  });
  Then([&] {
    EXPECT_NE(Sent().find("<143:Ann>\r\n<163:Ann>\r\n<175:Ann>\r\n"), std::string::npos) << Sent();
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::PrivateChat);
    EXPECT_EQ(NodeRecordOf(1).chatPartner, 2);
    StreamFile& streams = ann_->files.streams();
    for (char ch : std::string("hey@x\bz\r")) {
      // Each node writes to the ring of its own number: Ann's keys go into ring 2, and John's are
      // read from ring 1 below.
      streams.StreamPut(2, static_cast<std::uint8_t>(ch));
    }
    ForgetSent();
  });
  Then([&] {
    EXPECT_EQ(Sent(), "heyx\b \bz\r\n");  // "@" is never shown
    ForgetSent();
    // A page still gets through; a line in the channel does not.
    Post(*ann_, MsgSay, "lost", "", 0);
    Post(*ann_, MsgPage, "urgent", ChatScript::kCaller, 0);
  });
  Then([&] {
    EXPECT_EQ(Sent(), "\r\n<107:Ann>urgent\r\n");
    ForgetSent();
    // "quitter" passes as an ordinary line, so a quit word has to be the whole line.
    Type("quitter\rquit\r");
  });
  Then([&] {
    EXPECT_NE(Sent().find("quit\r\n<176:Ann>\r\n> "), std::string::npos) << Sent();
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    // What John typed went into his ring, and the end into both.
    StreamFile& streams = ann_->files.streams();
    std::string mine;
    while (streams.StreamHasData(1)) {
      mine += static_cast<char>(streams.StreamGet(1));
    }
    EXPECT_NE(mine.find("quitter\rquit\r\xff"), std::string::npos);
    std::vector<std::uint16_t> types;
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      types.push_back(m.type);
    }
    EXPECT_EQ(types, (std::vector<std::uint16_t>{MsgChatAccept, MsgAway, MsgBack}));
  });
  RunSession();
}

TEST_F(SessionStatesTest, RequestToOneselfAndABusyRequester) {
  const std::vector<Exchange> lines = {
      {"/CHAT john", "<97:>"},
      {"/CHAT ann", "<142:Ann>"},  // no request from Ann: this asks her
      {"/CHAT ann", "<178:>"},     // she asked meanwhile, but is configuring
  };
  StartWithAnn();
  TypeLines({lines[0], lines[1]});
  Then([&] {
    Post(*ann_, MsgChatRequest, "", ChatScript::kCaller, 2);
    // The request alone would let /CHAT ann open the chat; her state is what turns the answer into
    // <178:>.
    Move(*ann_, 0, SessionState::Configuring);
  });
  TypeLines({lines[2]});
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(SessionStatesTest, KillEndsTheSessionFromAsideTheChat) {
  StartWithAnn();
  Then([&] { PressF(2); });  // the sysop's break-in
  Then([&] {
    ForgetSent();
    // Both arrive while John is away from the channel: the said line is dropped, the kill is still
    // obeyed.
    Post(*ann_, MsgSay, "not shown");
    Post(*ann_, MsgKill, "", ChatScript::kCaller, 0);
  });
  RunSession();
  EXPECT_EQ(Sent().find("not shown"), std::string::npos);
  EXPECT_NE(Sent().find("\r\n<122:>\r\n"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("<127:>"), std::string::npos);  // the normal end
  EXPECT_EQ(MessagesFor(*ann_).back().type, MsgDepart);
}

TEST_F(SessionStatesTest, EvacuationEndsEveryNodeItReaches) {
  StartWithAnn();
  Then([&] { ann_->files.messages().PostMessage(MsgEvacuate, "", "", 0, 0, ""); });
  RunSession();
  EXPECT_TRUE(ScreenShows("<121:>"));
  EXPECT_NE(ActivityLog().find(": Evac.\r\n"), std::string::npos);
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
}

TEST_F(SessionStatesTest, SplitScreenTakesItsOwnRowsAndTheOwnersQuitEndsIt) {
  StartWithAnn();
  // /J has to come first, since /SPLIT is refused outside the own channel.
  Then([&] { Type("/J\r/UNLOCK\r/SPLIT\r"); });  // into the own channel, split
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::SplitScreen);
    Move(*ann_, 1);
    ForgetSent();
    Post(*ann_, MsgLock, "", "", 1);
    Post(*ann_, MsgSay, "dropped", "", 1);
  });
  Then([&] {
    // The cursor goes to row 24, column 1, and no "> " follows the notice as it would in a plain
    // channel.
    EXPECT_EQ(Sent(), "\r\x1b[24;1f<160:>\r\n");  // on the message line
    ForgetSent();
    Type("exit\r");
  });
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    EXPECT_EQ(NodeRecordOf(1).channelFlags & kChannelSplit, 0);
    EXPECT_NE(Sent().find("<38:John Q>"), std::string::npos) << Sent();
    std::vector<std::uint16_t> types;
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      types.push_back(m.type);
    }
    // John's own notice switched him too, and his quit ended it for all.
    const std::vector<std::uint16_t> tail = {MsgSplitOn, MsgJoin, MsgSplitOff, MsgJoin};
    // Guards the end() - 4 below: a shorter list would put the start before its first element. The
    // 4 is the length of tail.
    ASSERT_GE(types.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), types.end() - 4));
  });
  RunSession();
}

}  // namespace
}  // namespace nb

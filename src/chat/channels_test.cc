// Moving between channels and the own channel's commands, in a session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "util/text.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

using test::ChatScript;
using test::Exchange;
using test::TestNode;

class ChannelsTest : public ChatScript {
 protected:
  void AnnInvitesJohn() {
    SetBit(ann_->files.nodes().own().invited, 1);
    ann_->files.nodes().WriteOwn();
  }
};

// Where the start places the caller: the join menu when the chat has one,
// else the lowest room that places its callers and lets this one in, else
// the main channel; what the other nodes are told, the greeting and the log.
struct EntryCase {
  const char* name;
  const char* config;
  int channel;
  SessionState state;
  std::vector<std::uint16_t> posted;
  const char* greeting;
  const char* logged;  // nullptr: no place entered yet
};

class ChannelsEntryTest : public ChatScript, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ChannelsEntryTest, TheStartPlacesTheCaller) {
  WriteConfig(GetParam().config);
  NodeRecord own;
  std::vector<std::uint16_t> posted;
  bool greeted = false;
  Then([&] {
    own = NodeRecordOf(1);
    for (const MessageRecord& message : RingMessages()) {
      posted.push_back(message.type);
    }
    greeted = ScreenShows(GetParam().greeting);
  });
  RunSession();
  EXPECT_EQ(own.channel, GetParam().channel);
  EXPECT_EQ(own.session_state(), GetParam().state);
  EXPECT_EQ(posted, GetParam().posted);
  EXPECT_TRUE(greeted) << GetParam().greeting;
  if (GetParam().logged != nullptr) {
    EXPECT_EQ(test::CountOf(ActivityLog(), GetParam().logged), 1) << ActivityLog();
  } else {
    EXPECT_EQ(test::CountOf(ActivityLog(), ": Entered "), 0) << ActivityLog();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, ChannelsEntryTest,
    ::testing::Values(EntryCase{"MainChannel",
                                "",
                                0,
                                SessionState::InChannel,
                                {MsgArrive},
                                "<125:>",
                                ": Entered Main Channel.\r\n"},
                      EntryCase{
                          "LowestForcedRoomTheCallerMayEnter",
                          "R1ENABLE\r\nR1FENTER\r\nR1MINSEC 100\r\n"  // this caller is level 10
                          "R2ENABLE\r\nR2FENTER\r\nR2TITLE  The Lounge\r\nR3ENABLE\r\nR3FENTER\r\n",
                          252,
                          SessionState::InChannel,
                          {MsgJoin},
                          "<136:The Lounge>",
                          ": Entered The Lounge.\r\n"},
                      EntryCase{"JoinMenuBeforeAForcedRoom",
                                "JOINMENU\r\nR2ENABLE\r\nR2FENTER\r\nR2TITLE  The Lounge\r\n",
                                0,
                                SessionState::ChoosingChannel,
                                {},
                                "<197:>",
                                nullptr}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

// The whole start around the forced room: its welcome file, and the
// session's notice and prompt after it.
class ChannelsStartTest : public test::SessionScript {};

TEST_F(ChannelsStartTest, LowestForcedRoomTheCallerMayEnterWins) {
  WriteConfig(
      "R1ENABLE\r\nR1FENTER\r\nR1MINSEC 100\r\n"  // this caller is level 10
      "R2ENABLE\r\nR2FENTER\r\nR2TITLE  The Lounge\r\nR2HELLO  LOUNGE\r\n"
      "R3ENABLE\r\nR3FENTER\r\n");
  host_.files().SetFile("/chat/LOUNGE.BBS", "Sit down, have a drink.\r\n");
  host_.files().SetFile("/chat/ALLALONE.BBS", "Nobody else is here.\r\n");
  int channel = -1;
  Then([&] { channel = NodeRecordOf(1).channel; });
  RunSession();
  EXPECT_EQ(channel, 252);
  EXPECT_TRUE(ScreenShows("You are in The Lounge."));
  EXPECT_TRUE(ScreenShows("Sit down, have a drink."));
  EXPECT_TRUE(ScreenShows("Nobody else is here."));
  EXPECT_TRUE(ScreenShows("Say> "));
  EXPECT_THAT(ActivityLog(), HasSubstr(": Entered The Lounge.\r\n"));
}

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
  EXPECT_EQ(seen[0].type, MsgLeave);
  EXPECT_EQ(seen[0].channel, 0);
  EXPECT_EQ(seen[1].type, MsgJoin);
  EXPECT_EQ(seen[1].channel, 2);
  EXPECT_EQ(channel, 2);
}

TEST_F(ChannelsTest, EmptyJoinCyclesThroughOwnChannelRoomsAndMain) {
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
  Then([&] {
    // Ann sits in John's channel, invited: its lock lets her stay.
    SetBit(door().context().own().invited, 2);
    door().shared().nodes().WriteOwn();
    Move(*ann_, 1);
  });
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
  EXPECT_EQ(types, (std::vector<std::uint16_t>{MsgUnlock, MsgLock, MsgTitle, MsgInvite, MsgUninvite,
                                               MsgEject}));
  EXPECT_EQ(seen.back().toName, "Ann");
  EXPECT_EQ(own.title, "The Den of Very Long Titl");
  EXPECT_EQ(own.channelFlags & kChannelLocked, kChannelLocked);
  EXPECT_FALSE(BitIsSet(own.invited, 2));
}

TEST_F(ChannelsTest, EjectedCallerIsSentToTheMainChannel) {
  StartWithAnn();
  Then([&] {
    AnnInvitesJohn();
    Type("/JOIN ann\r");
  });
  Then([&] {
    ForgetSent();
    Post(*ann_, MsgEject, "", ChatScript::kCaller, 2);
  });
  int channel = -1;
  Then([&] { channel = NodeRecordOf(1).channel; });
  RunSession();
  EXPECT_THAT(Sent(), HasSubstr("<169:Ann>\r\n<135:Ann>\r\n<138:>")) << Sent();
  EXPECT_EQ(channel, 0);
}

// A member inside a locked channel without an invitation (a JOIN that
// crossed an UNINVITE) is ejected by the owner's next check after the
// join, once.
TEST_F(ChannelsTest, TheOwnersCheckEjectsWhoeverSitsInItsLockedChannelUninvited) {
  StartWithAnn();
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).channelFlags & kChannelLocked, kChannelLocked);
    Move(*ann_, 1);
    Post(*ann_, MsgJoin, "", "", 1);
  });
  Then([&] { AdvanceTicks(46); });
  Then([&] { AdvanceTicks(46); });
  std::vector<MessageRecord> ejects;
  Then([&] {
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      if (m.type == MsgEject) {
        ejects.push_back(m);
      }
    }
  });
  RunSession();
  ASSERT_EQ(ejects.size(), 1u);
  EXPECT_EQ(ejects[0].toName, "Ann");
  EXPECT_EQ(ejects[0].channel, 1);
}

// The owner's UNINVITE crosses the JOIN: it clears the invitation just as
// the joining node writes its record, too late for its own check and too
// early to see the member inside. The JOIN reads the owner again and
// leaves at once.
TEST_F(ChannelsTest, AJoinThatCrossesAnUninviteLeavesAtOnce) {
  StartWithAnn();
  bool crossed = false;
  Then([&] {
    AnnInvitesJohn();
    host_.files().AfterWrite([&](const FakeFileSystem::Access& access) {
      if (!crossed && access.path.ends_with("NTRBNODE.DTA") && access.offset == 0 &&
          NodeRecordOf(1).channel == 2) {
        crossed = true;
        ClearBit(ann_->files.nodes().own().invited, 1);
        ann_->files.nodes().WriteOwn();
      }
    });
    ForgetSent();
    Type("/JOIN ann\r");
  });
  int channel = -1;
  Then([&] {
    host_.files().AfterWrite(nullptr);
    channel = NodeRecordOf(1).channel;
  });
  RunSession();
  EXPECT_TRUE(crossed);
  EXPECT_EQ(channel, 0);
  EXPECT_THAT(Sent(), HasSubstr("<100:>")) << Sent();
}

// A line said in the channel just as the JOIN writes the member's record
// is the first the member hears there: the ring is read for the channel
// joined, not passed over as another channel's.
TEST_F(ChannelsTest, ALineSaidAsTheJoinLandsIsHeard) {
  StartWithAnn();
  bool said = false;
  Then([&] {
    AnnInvitesJohn();
    host_.files().AfterWrite([&](const FakeFileSystem::Access& access) {
      if (!said && access.path.ends_with("NTRBNODE.DTA") && access.offset == 0 &&
          NodeRecordOf(1).channel == 2) {
        said = true;
        Post(*ann_, MsgSay, "first words in here", "", 2);
      }
    });
    ForgetSent();
    Type("/JOIN ann\r");
  });
  Then([&] { host_.files().AfterWrite(nullptr); });
  RunSession();
  EXPECT_TRUE(said);
  EXPECT_THAT(Sent(), HasSubstr("<105:Ann>first words in here")) << Sent();
}

// The owner left and a new caller started on that node: the member does
// not stay on in the new caller's channel.
TEST_F(ChannelsTest, AMemberLeavesAChannelWhoseOwnerIsANewCaller) {
  StartWithAnn();
  Then([&] {
    AnnInvitesJohn();
    Type("/JOIN ann\r");
  });
  std::unique_ptr<TestNode> bob;
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).channel, 2);
    ann_->Shutdown();
    AdvanceTicks(5);
    bob = OtherNode(2, "Bob");
    SetBit(bob->files.nodes().own().invited, 1);
    bob->files.nodes().WriteOwn();
    AdvanceTicks(46);
  });
  Then([&] { EXPECT_EQ(NodeRecordOf(1).channel, 0); });
  RunSession();
}

// What happens around John's lock, one step at a time, each step followed
// by two of John's periodic checks.
enum class Step { kUnlock, kLock, kAnnJoins, kAnnLeaves };
struct LockCase {
  const char* what;
  std::vector<Step> steps;
  int ejects;  // posted to Ann
};
void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.what;
}

class ChannelsLockTest : public ChannelsTest, public ::testing::WithParamInterface<LockCase> {
 protected:
  // Ann moves into or out of John's channel, as a JOIN does.
  void AnnGoes(int channel) {
    Post(*ann_, MsgLeave, "", "", NodeRecordOf(2).channel);
    Move(*ann_, channel);
    Post(*ann_, MsgJoin, "", "", channel);
  }
  void Take(Step step) {
    switch (step) {
      case Step::kUnlock:
        Type("/UNLOCK\r");
        break;
      case Step::kLock:
        Type("/LOCK\r");
        break;
      case Step::kAnnJoins:
        AnnGoes(1);
        break;
      case Step::kAnnLeaves:
        AnnGoes(0);
        break;
    }
  }
};

// A lock keeps newcomers out: who was inside when it came stays as long as
// they stay inside; who comes in later uninvited goes.
TEST_P(ChannelsLockTest, TheOwnersCheckEjectsOnlyWhoCameInAgainstTheLock) {
  StartWithAnn();
  for (const Step step : GetParam().steps) {
    Then([&, step] { Take(step); });
    Then([&] { AdvanceTicks(46); });
    Then([&] { AdvanceTicks(46); });
  }
  int ejects = 0;
  Then([&] {
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      ejects += m.type == MsgEject && m.toName == "Ann" ? 1 : 0;
    }
  });
  RunSession();
  EXPECT_EQ(ejects, GetParam().ejects);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelsLockTest,
    ::testing::Values(
        LockCase{"InsideWhenTheLockCame", {Step::kUnlock, Step::kAnnJoins, Step::kLock}, 0},
        LockCase{"JoinedWhileLocked", {Step::kAnnJoins}, 1},
        LockCase{"ASecondLockLetsNoNewcomerStay", {Step::kAnnJoins, Step::kLock}, 1},
        LockCase{"LeftAndCameBack",
                 {Step::kUnlock, Step::kAnnJoins, Step::kLock, Step::kAnnLeaves, Step::kAnnJoins},
                 1}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.what; });

}  // namespace
}  // namespace nb

#include "session/periodic_check.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "shared/message_bells.h"
#include "util/text.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ChatScript;

class PeriodicCheckTest : public ChatScript {
 protected:
  std::string StatusRows() { return host_.console().ScreenRow(24) + host_.console().ScreenRow(25); }
  // The caller keeps typing, so the inactivity limits never come.
  void Busy(int seconds) {
    // A blank and its backspace leave the input line as it was, yet count as keys.
    For(seconds, [this] { Type(" \b"); });
  }
};

TEST_F(PeriodicCheckTest, QuietTicksRedrawTheStatusLines) {
  std::string before;
  std::string after;
  Then([&] { before = StatusRows(); });
  Busy(120);
  Then([&] { after = StatusRows(); });
  RunSession();
  EXPECT_THAT(before, HasSubstr("Time: 01:00:00")) << before;
  // One hour less 120 seconds is 00:58:00, and the few seconds the script itself takes bring it to
  // 00:57:5x, so the last digit is left open.
  EXPECT_THAT(after, HasSubstr("Time: 00:57:5")) << after;
}

TEST_F(PeriodicCheckTest, IdleCallerIsWarnedOnceThenStopped) {
  Then([&] { Connect(); });
  // 230 seconds stay below the warning at 240. The next 20 make 250 and pass it, and 80 more make
  // 330, past the stop at 300.
  For(230);
  std::string before;
  Then([&] { before = Sent(); });
  For(20);
  std::string warned;
  Then([&] { warned = Sent(); });
  For(80);
  RunSession();
  EXPECT_THAT(before, Not(HasSubstr("<123:>")));
  EXPECT_EQ(test::CountOf(warned, "<123:>"), 1) << warned;
  EXPECT_EQ(test::CountOf(ActivityLog(), "Inactivity Warning."), 1);
  EXPECT_THAT(ActivityLog(), HasSubstr("Inactivity Timeout."));
  EXPECT_TRUE(ScreenShows("Error Type 253 at "));
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
}

TEST_F(PeriodicCheckTest, AKeystrokeRestartsBothLimitsAndMidnightCountsItsRealLength) {
  DateTime late = host_.clock().Now();
  late.hour = 23;
  late.minute = 58;
  late.second = 0;
  host_.clock().Set(late);
  // From 23:58:00 this runs to 00:02:10, so the warning at 240 seconds falls after midnight.
  For(250);  // warned, across midnight
  Then([&] { Type("x"); });
  // Without the restart by the key, the idle time would be 500 seconds here and the session would
  // have stopped.
  For(250);  // warned again, not stopped
  Then([&] { Type("\b"); });
  RunSession();
  EXPECT_EQ(test::CountOf(ActivityLog(), "Inactivity Warning."), 2);
  EXPECT_THAT(ActivityLog(), Not(HasSubstr("Inactivity Timeout.")));
  EXPECT_TRUE(ScreenShows("<122:>"));  // F10 ended it
}

TEST_F(PeriodicCheckTest, FiveMinuteWarningAndTimeUp) {
  // With 400 seconds left, the five-minute mark comes after 100 seconds, between the looks at 90
  // and 105. The last 320 seconds make 425 and pass the end.
  WriteDoorSys({{door_sys::kSecondsLeft, "400"}});
  Then([&] { Connect(); });
  Busy(90);
  std::string at_90;
  Then([&] { at_90 = Sent(); });
  Busy(15);
  std::string at_105;
  Then([&] { at_105 = Sent(); });
  Busy(320);
  RunSession();
  EXPECT_THAT(at_90, Not(HasSubstr("<130:>")));
  // The input line is wiped before the warning and the prompt is drawn again after it.
  EXPECT_THAT(at_105, HasSubstr("<123:>\r\x1b[K<130:>\r\n> ")) << at_105;
  EXPECT_THAT(Sent(), HasSubstr("<123:>\r\n<131:>\r\n")) << Sent();
  EXPECT_THAT(Sent(), HasSubstr("<127:>"));  // the normal end
  EXPECT_EQ(test::CountOf(Sent(), "<130:>"), 1);
  const std::string ring = host_.files().FileBytes("/chat/NTRBMSGS.DTA");
  bool time_up = false;
  // The search starts one record in, and the bound keeps a record cut short at the end from being
  // read.
  for (std::size_t at = kMessageRecordSize; at + kMessageRecordSize <= ring.size();
       at += kMessageRecordSize) {
    time_up |= ring[at + message_field::kType] == MsgTimeUp;
  }
  EXPECT_TRUE(time_up);
}

TEST_F(PeriodicCheckTest, ClosedNodeChannelsSendTheirMembersToMain) {
  StartWithAnn();
  Then([&] {
    // Bit 1 stands for node 1, the caller, who can then join Ann's channel 2.
    SetBit(ann_->files.nodes().own().invited, 1);
    ann_->files.nodes().WriteOwn();
    Type("/JOIN ann\r");
  });
  int channel = -1;
  Then([&] {
    channel = NodeRecordOf(1).channel;
    Type("typing mid");
  });
  Then([&] {
    ForgetSent();
    ann_->Shutdown();  // Ann's session ends: her record is blank
    // 46 ticks are a little over 2.5 seconds, enough for the next check to fall due.
    AdvanceTicks(46);
  });
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).channel, 0);
    // The half-typed line steps aside for the who-is-here and comes back.
    EXPECT_THAT(Sent(), HasSubstr("\r\x1b[K<37:>")) << Sent();
    EXPECT_NE(Sent().rfind("> typing mid"), std::string::npos) << Sent();
    EXPECT_GT(Sent().rfind("> typing mid"), Sent().find("<37:>")) << Sent();
    ForgetSent();
    Type("\r");
  });
  Then([&] { EXPECT_EQ(door().input().input_line(), ""); });
  RunSession();
  EXPECT_EQ(channel, 2);
}

// The round makes bells that went again, and while a node that rings no
// bells is on (found by its arrival, which came without a ring), every
// change of the ring wakes this node too; the first round after it left
// goes back to the bells alone.
TEST_F(PeriodicCheckTest, TheRoundMakesGoneBellsAgainAndFollowsNodesWithoutBells) {
  host_.bells().always_rung = false;
  const auto ring_watched = [&] {
    const std::vector<std::string>& watched = host_.watched_directories();
    return std::find(watched.begin(), watched.end(), "/CHAT/NTRBMSGS.DTA") != watched.end();
  };
  bool watched_before = true;
  bool watched_while_on = false;
  bool watched_after = true;
  std::vector<std::string> made;
  Then([&] {
    Connect();
    ann_ = OtherNode(2, "Ann");
    // Ann's door rings no bells, as an older program's or one without them.
    ann_->files.nodes().SetRingsBells(false);
    ann_->files.nodes().WriteOwn();
    Post(*ann_, MsgArrive);
    host_.bells().rung_since_taken = false;  // as an older program posts
    watched_before = ring_watched();
  });
  For(3);
  Then([&] {
    watched_while_on = ring_watched();
    ann_->Shutdown();
    host_.bells().gone = true;
    host_.bells().made.clear();
  });
  For(3);
  Then([&] {
    watched_after = ring_watched();
    made = host_.bells().made;
  });
  RunSession();
  EXPECT_FALSE(watched_before);
  EXPECT_TRUE(watched_while_on);
  EXPECT_FALSE(watched_after);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"ALL", "C0", "C1", NameBell(kCaller)}));
  EXPECT_THAT(ActivityLog(), HasSubstr("A node without bells is on"));
  EXPECT_THAT(ActivityLog(), HasSubstr("No node without bells is on"));
}

// Less than five minutes left at the start: the warning comes first, and
// the who-is-here does not land behind the prompt it restored.
TEST_F(PeriodicCheckTest, TheWarningAtStartUpLeavesTheWhoIsHereOnALineOfItsOwn) {
  // 200 seconds are already under the five-minute mark, so the first check warns.
  WriteDoorSys({{door_sys::kSecondsLeft, "200"}});
  Then([&] {
    EXPECT_TRUE(ScreenShows("<130:>"));
    EXPECT_FALSE(ScreenShows("> <37:>"));
    EXPECT_TRUE(ScreenShows("<37:>"));
  });
  RunSession();
}

TEST_F(PeriodicCheckTest, ChannelPastTheNodeFileAndOldChatRequests) {
  StartWithAnn();
  Then([&] {
    // A channel no node of this file can own, as after NODEREC was lowered.
    door().context().own().channel = 12;
    door().shared().nodes().WriteOwn();
    Post(*ann_, MsgChatRequest, "", ChatScript::kCaller, 2);
  });
  Then([&] {
    EXPECT_TRUE(door().chat().requests.From(2));
    AdvanceTicks(46);
  });
  Then([&] { EXPECT_EQ(NodeRecordOf(1).channel, 0); });
  // The request is about 283 seconds old after this and still stands; 25 more bring it to about
  // 308 and it is gone. Busy is used because a silent caller would be stopped at 300.
  Busy(280);
  Then([&] { EXPECT_TRUE(door().chat().requests.From(2)); });
  Busy(25);
  Then([&] { EXPECT_FALSE(door().chat().requests.From(2)); });
  RunSession();
}

}  // namespace
}  // namespace nb

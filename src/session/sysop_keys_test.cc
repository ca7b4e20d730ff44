/*
 * Runs whole sessions on the fake host and presses the sysop's keys at their idle waits. A key
 * pressed in one step is handled after that step returns, so its effect is looked at in the next
 * step or after RunSession. RunSession itself presses F10 when the steps are used up, which ends
 * each session here.
 */
#include "session/sysop_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "shared/message_format.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

class SysopKeysTest : public test::SessionScript {
 protected:
  // The types of the messages in the ring, oldest first.
  std::vector<int> PostedTypes() {
    const std::string ring = host_.files().FileBytes("/chat/NTRBMSGS.DTA");
    std::vector<int> types;
    // Slot 0 is passed over, and a slot counts only if the file holds it whole. A type byte of 0
    // marks a slot without a message.
    for (std::size_t slot = 1; (slot + 1) * kMessageRecordSize <= ring.size(); ++slot) {
      const auto type = static_cast<unsigned char>(ring[slot * kMessageRecordSize + 56]);
      if (type != 0) {
        types.push_back(type);
      }
    }
    return types;
  }
  std::int32_t SecondsLeft() { return SecondsApart(door().context().own().endsAt, Now()); }
  TimeStamp Now() { return StampNow(host_.clock().Now()); }
};

TEST_F(SysopKeysTest, F2BreaksInAndOutAgain) {
  // Starts as a state the test does not expect, so a second step that never ran would fail the
  // check.
  SessionState during = SessionState::Offline;
  Then([&] { PressF(2); });
  Then([&] {
    during = NodeRecordOf(1).session_state();
    EXPECT_TRUE(ScreenShows("Breaking in."));
    EXPECT_TRUE(ScreenShows("The sysop is here."));
    PressF(2);
  });
  RunSession();
  EXPECT_EQ(during, SessionState::SysopChat);
  EXPECT_TRUE(ScreenShows("Back in the chat."));
  EXPECT_TRUE(ScreenShows("The sysop has gone."));
  EXPECT_THAT(ActivityLog(), HasSubstr(": Msg Pointers Reset.\r\n"));
  EXPECT_EQ(PostedTypes(), (std::vector<int>{MsgArrive, MsgAway, MsgBack, MsgDepart}));
}

TEST_F(SysopKeysTest, F5AndF6MoveTheEndOfTheSessionByAMinute) {
  std::vector<std::int32_t> left;
  Then([&] {
    left.push_back(SecondsLeft());
    PressF(5);
  });
  Then([&] {
    left.push_back(SecondsLeft());
    PressF(6);
    PressF(6);
  });
  Then([&] { left.push_back(SecondsLeft()); });
  RunSession();
  ASSERT_EQ(left.size(), 3u);
  // The fake clock moves on during each wait, so compare the changes.
  EXPECT_NEAR(left[1] - left[0], -60, 5);
  // Two presses of F6 add up to 120 seconds; the tolerance covers the clock's own progress.
  EXPECT_NEAR(left[2] - left[1], 120, 5);
}

TEST_F(SysopKeysTest, F5NeverTakesTheLastMinute) {
  // Less than a minute from the start, so F5 must leave the end alone.
  WriteDoorSys({{door_sys::kSecondsLeft, "50"}});
  std::vector<std::int32_t> left;
  Then([&] {
    left.push_back(SecondsLeft());
    PressF(5);
  });
  Then([&] { left.push_back(SecondsLeft()); });
  RunSession();
  ASSERT_EQ(left.size(), 2u);
  // A minute taken would lower the count by about 60, far beyond the 5 seconds allowed for the
  // wait.
  EXPECT_GE(left[1], left[0] - 5);
}

TEST_F(SysopKeysTest, OtherKeysAreReadAndDropped) {
  Then([&] {
    PressF(1);
    PressF(3);
    // No Return follows, so the text is read but never posted as a message.
    host_.console().TypeKeys("hello");
  });
  Then([&] { EXPECT_EQ(host_.console().keys_pending(), 0u); });
  RunSession();
  EXPECT_EQ(PostedTypes(), (std::vector<int>{MsgArrive, MsgDepart}));
  EXPECT_FALSE(door().context().leave_requested);
}

}  // namespace
}  // namespace nb

#include "session/event_poll.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

struct Sources : EventSources {
  bool local = false, remote = false, partner = false, message = false;
  bool private_chat = false, split = false;
  std::array<bool, 7> windows{};

  bool LocalKeyWaiting() override { return local; }
  bool RemoteKeyWaiting() override { return remote; }
  bool PartnerStreamHasData() override { return partner; }
  bool MessageWaiting() override { return message; }
  bool WindowStreamHasData(int w) override { return windows[w]; }
  bool InPrivateChat() override { return private_chat; }
  bool InSplitScreen() override { return split; }
};

class EventPollTest : public ::testing::Test {
 protected:
  EventPollTest() : poll_(host_.clock(), sources_) {}
  FakePlatform host_;
  Sources sources_;
  EventPoll poll_;
};

TEST_F(EventPollTest, TickEvery45Ticks) {
  host_.clock().AdvanceTicks(44);
  EXPECT_EQ(poll_.Poll(), Event::kNothing);
  host_.clock().AdvanceTicks(1);
  EXPECT_EQ(poll_.Poll(), Event::kTick);
  // The next one is 45 ticks later.
  EXPECT_EQ(poll_.Poll(), Event::kNothing);
}

// Messages from a busy chat elsewhere and the caller's own keys do not put
// the periodic check off.
TEST_F(EventPollTest, NoOtherEventPutsTheTickOff) {
  for (bool* source : {&sources_.message, &sources_.local, &sources_.remote}) {
    poll_.Restart();
    *source = true;
    int ticks = 0;
    for (int i = 0; i < 30; ++i) {
      host_.clock().AdvanceTicks(3);
      ticks += poll_.Poll() == Event::kTick;
    }
    EXPECT_EQ(ticks, 2);  // at 45 and 90 of the 90 ticks
    *source = false;
  }
}

TEST_F(EventPollTest, PriorityOrderAndMessagePause) {
  sources_ = Sources{};
  sources_.local = sources_.remote = sources_.message = true;
  EXPECT_EQ(poll_.Poll(), Event::kLocalKey);
  sources_.local = false;
  EXPECT_EQ(poll_.Poll(), Event::kRemoteKey);
  sources_.remote = false;
  sources_.partner = true;  // not asked outside a private chat
  EXPECT_EQ(poll_.Poll(), Event::kMessage);
  EXPECT_EQ(host_.clock().pauses(), (std::vector<int>{50}));
  sources_.private_chat = true;
  EXPECT_EQ(poll_.Poll(), Event::kPartnerStream);
}

TEST_F(EventPollTest, HighestSplitWindowWins) {
  sources_.windows[2] = sources_.windows[5] = true;
  EXPECT_EQ(poll_.Poll(), Event::kNothing);
  sources_.split = true;
  EXPECT_EQ(poll_.Poll(), Event::kWindowStream);
  EXPECT_EQ(poll_.window(), 5);
}

TEST_F(EventPollTest, TimerFollowsTheClockPastMidnight) {
  host_.clock().Set(DateTime{2026, 1, 5, 23, 59, 59, 50});
  poll_.Restart();
  host_.clock().AdvanceTicks(20);  // just after midnight
  EXPECT_EQ(poll_.Poll(), Event::kNothing);
  EXPECT_LT(poll_.last_tick(), 40u);
  host_.clock().AdvanceTicks(44);
  EXPECT_EQ(poll_.Poll(), Event::kNothing);
  host_.clock().AdvanceTicks(1);
  EXPECT_EQ(poll_.Poll(), Event::kTick);
}

TEST_F(EventPollTest, AnIdleNodeSleepsOnceATick) {
  // From starts spread over a second and a bit (the count grows unevenly
  // within a second, so 45 of them last 2.38 to 2.53 s): one sleep reaches
  // the tick.
  for (int start_ms = 0; start_ms < 1200; start_ms += 7) {
    host_.clock().Set(DateTime{2026, 1, 5, 10, 0, 0, 0});
    host_.clock().Advance(start_ms);
    poll_.Restart();
    ASSERT_EQ(poll_.Poll(), Event::kNothing);
    const int ms = poll_.MillisecondsUntilTick();
    EXPECT_GE(ms, 2380) << "from " << start_ms << " ms";
    EXPECT_LE(ms, 2530) << "from " << start_ms << " ms";
    host_.clock().Advance(ms);
    EXPECT_EQ(poll_.Poll(), Event::kTick) << "from " << start_ms << " ms";
  }
}

}  // namespace
}  // namespace nb

// The session's loop, as a whole session on the fake host runs it.
#include "session/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "session/session_testing.h"

namespace nb {
namespace {

class MainLoopTest : public test::SessionScript {};

TEST_F(MainLoopTest, IdleNodeSleepsUntilThePeriodicTick) {
  for (int i = 0; i < 19; ++i) {
    Then([] {});
  }
  RunSession();
  // Each idle wait lasts until the next 45-tick tick is due: never a busy
  // loop, and never longer than the tick (45 ticks of the unevenly growing
  // count last at most 2.53 s).
  ASSERT_GE(host_.waits().size(), 19u);
  for (int ms : host_.waits()) {
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, 2530);
  }
}

TEST_F(MainLoopTest, MessagesFromAnotherNodeAreReadAsTheyArrive) {
  std::vector<std::int32_t> seen;
  LocalWriter other_local(host_);
  Logs other_logs(host_, other_local);
  std::unique_ptr<MessageFile> other;
  for (int n = 1; n <= 4; ++n) {
    Then([&, n] {
      MessageFile& messages = door().shared().messages();
      seen.push_back(messages.last_read());
      if (!other) {
        // Another node appending to the same ring.
        other = std::make_unique<MessageFile>(host_, other_local, other_logs, door().settings());
        ShutdownChain chain(host_.clock(), other_local);
        other->Open(chain);
      }
      if (n <= 3) {
        other->PostMessage(MsgSay, "Ann", "", 0, 0, "hello " + std::to_string(n));
      }
    });
  }
  RunSession();
  // Each wait finds the message appended before the previous one read.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[1], seen[0] + 1);
  EXPECT_EQ(seen[2], seen[0] + 2);
  EXPECT_EQ(seen[3], seen[0] + 3);
  EXPECT_EQ(door().shared().messages().buffer().text, "hello 3");
  // Every message event pauses 50 ms before it is handled.
  EXPECT_GE(std::count(host_.clock().pauses().begin(), host_.clock().pauses().end(), 50), 3);
}

// A lost carrier ends the session from the first visit's questions as
// from the chat; only a caller in the chat was announced to the others, so
// only theirs is told them.
struct CarrierCase {
  const char* name;
  bool first_visit;
  int told;  // MsgDropped posted
};

class LostCarrierTest : public test::SessionScript,
                        public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(LostCarrierTest, EndsTheSessionAndIsToldOnlyFromTheChat) {
  if (GetParam().first_visit) {
    NewCaller();
  }
  SessionState state = SessionState::Offline;
  Then([&] {
    state = NodeRecordOf(1).session_state();
    host_.Hangup();
  });
  RunSession();
  EXPECT_EQ(state, GetParam().first_visit ? SessionState::NewUserSetup : SessionState::InChannel);
  EXPECT_TRUE(ScreenShows("Carrier lost."));
  EXPECT_TRUE(ScreenShows("Error Type 254 at "));
  const std::vector<MessageRecord> ring = RingMessages();
  EXPECT_EQ(std::count_if(ring.begin(), ring.end(),
                          [](const MessageRecord& m) { return m.type == MsgDropped; }),
            GetParam().told);
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
}

INSTANTIATE_TEST_SUITE_P(WhereTheCallerIs, LostCarrierTest,
                         ::testing::Values(CarrierCase{"FirstVisit", true, 0},
                                           CarrierCase{"Chat", false, 1}),
                         [](const ::testing::TestParamInfo<CarrierCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace nb

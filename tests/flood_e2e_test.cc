// One caller posting as fast as a script can: the others receive what the
// posting limit lets through, the poster is told, and a third caller's
// lines all arrive. The watcher sits on a serial line, whose raw bytes
// hold every line it was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness/caller_terminal.h"
#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

class FloodE2e : public ChatNodesTest {};

TEST_F(FloodE2e, AFastPosterGetsTheBurstAndTheSteadyRateAndNobodyElseIsLost) {
  // The default limit: 5 posts within any 3 seconds.
  constexpr int kBurst = 5;
  constexpr int kWindowSeconds = 3;
  constexpr int kSeconds = 5;
  constexpr int kLinesPerSecond = 100;
  CallerTerminal watcher;
  pumps_.push_back([&] { watcher.Pump(); });
  Launch(2, "WATCH ER", OnCom1(watcher.line_path(), NATTERBY_PATH, "38400"));
  CallerEnters(watcher);
  Enter(1, "ANN ARBOR");
  Enter(3, "CARL JONES");
  ASSERT_TRUE(CallerSees(watcher, "Carl Jones has entered"));

  const auto began = Clock::now();
  int sent = 0;
  int third = 0;
  while (Clock::now() - began < std::chrono::seconds(kSeconds)) {
    const auto due = began + std::chrono::milliseconds(1000 * sent / kLinesPerSecond);
    if (Clock::now() >= due) {
      Type(1, "flood " + std::to_string(sent++) + "\r");
    }
    if (Clock::now() - began >= std::chrono::milliseconds(900 * (third + 1)) && third < kSeconds) {
      Type(3, "third line " + std::to_string(third++) + "\r");
    }
    PumpAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(sent, kSeconds * kLinesPerSecond * 9 / 10);
  ASSERT_TRUE(WaitUntil([&] {
    return watcher.screen().Contains("Carl Jones: third line " + std::to_string(third - 1));
  }));
  Settle();

  const std::string& raw = watcher.received();
  const int through = nbtest::CountOf(raw, "flood ");
  const int most = kBurst + kBurst * ((kSeconds + kWindowSeconds - 1) / kWindowSeconds);
  EXPECT_GE(through, kBurst);
  EXPECT_LE(through, most) << "of " << sent;
  for (int i = 0; i < third; ++i) {
    EXPECT_EQ(nbtest::CountOf(raw, "third line " + std::to_string(i)), 1) << i;
  }
  EXPECT_TRUE(Node(1).screen().Contains("You are posting too fast")) << Node(1).Describe();
  EXPECT_FALSE(watcher.screen().Contains("You are posting too fast"));
  EXPECT_FALSE(Node(3).screen().Contains("You are posting too fast"));
}

}  // namespace
}  // namespace nbtest

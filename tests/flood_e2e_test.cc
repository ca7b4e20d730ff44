// One caller posting as fast as a script can, by lines or by the commands
// that post: the others receive what the posting limit lets through, the
// poster is told, and a third caller's lines all arrive; a paste beyond
// the burst is held back, not lost. The watcher sits on a serial line,
// whose raw bytes hold every line it was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness/caller_terminal.h"
#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

class FloodE2e : public ChatNodesTest {
 protected:
  // The watcher on node 2's serial line, Ann Arbor on node 1 and Carl
  // Jones on node 3 at their consoles.
  void ThreeCallers() {
    pumps_.push_back([&] { watcher_.Pump(); });
    Launch(2, "WATCH ER", OnCom1(watcher_.line_path(), NATTERBY_PATH, "38400"));
    CallerEnters(watcher_);
    Enter(1, "ANN ARBOR");
    Enter(3, "CARL JONES");
    ASSERT_TRUE(CallerSees(watcher_, "Carl Jones has entered"));
  }

  CallerTerminal watcher_;
};

// The default limit: 5 posts within any 3 seconds.
constexpr int kBurst = 5;
constexpr int kWindowSeconds = 3;

TEST_F(FloodE2e, AFastPosterGetsTheBurstAndTheSteadyRateAndNobodyElseIsLost) {
  constexpr int kSeconds = 5;
  constexpr int kLinesPerSecond = 100;
  ThreeCallers();
  CallerTerminal& watcher = watcher_;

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

TEST_F(FloodE2e, EightLinesPastedAtOnceAllArriveInOrder) {
  ThreeCallers();
  std::string paste;
  for (int i = 1; i <= 8; ++i) {
    paste += "pasted line " + std::to_string(i) + "\r";
  }
  Type(1, paste);
  ASSERT_TRUE(CallerSees(watcher_, "Ann Arbor: pasted line 8"));
  const std::string& raw = watcher_.received();
  std::size_t at = 0;
  for (int i = 1; i <= 8; ++i) {
    const std::string line = "pasted line " + std::to_string(i);
    EXPECT_EQ(nbtest::CountOf(raw, line), 1) << line;
    const std::size_t found = raw.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " out of order";
    at = found;
  }
  EXPECT_EQ(CountOf(1, "You are posting too fast: what you type waits"), 1) << Node(1).Describe();
}

// Ann loops through every command that posts for ten seconds, typing a
// command every 25 ms; the watcher counts each kind of notice it gets from
// her, and Carl says a line every 0.9 seconds.
TEST_F(FloodE2e, CommandsLoopedForTenSecondsPostNoMoreThanTheLimit) {
  constexpr int kSeconds = 10;
  constexpr int kCommandEveryMs = 25;
  const std::vector<std::string> commands = {"/INVITE watch er\r",
                                             "/UNINVITE watch er\r",
                                             "/LOCK\r",
                                             "/UNLOCK\r",
                                             "/CHAT watch er\r",
                                             "/CONFIG\r",
                                             "Q\r",
                                             "/A zips by\r",
                                             "/J\r",
                                             "/JOIN MAIN\r"};
  // What the watcher is shown of each message Ann's commands post (LOCK
  // and UNLOCK go to her own channel only).
  const std::vector<std::string> notices = {"has invited you into their channel",
                                            "has taken back your invitation",
                                            "would like a private chat with you",
                                            "has stepped away",
                                            "is editing their profile",
                                            "has finished editing their profile",
                                            " is back",
                                            "Ann Arbor zips by",
                                            "has left this channel",
                                            "has joined this channel"};
  ThreeCallers();

  const auto began = Clock::now();
  std::size_t typed = 0;
  int third = 0;
  while (Clock::now() - began < std::chrono::seconds(kSeconds)) {
    if (Clock::now() >= began + std::chrono::milliseconds(kCommandEveryMs * typed)) {
      Type(1, commands[typed++ % commands.size()]);
    }
    if (Clock::now() - began >= std::chrono::milliseconds(900 * (third + 1))) {
      Type(3, "third line " + std::to_string(third++) + " ends\r");
    }
    PumpAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  PumpAll();
  const std::string within = watcher_.received();
  ASSERT_GE(typed, commands.size() * 30);

  int received = 0;
  for (const std::string& notice : notices) {
    received += nbtest::CountOf(within, notice);
  }
  // Within any window the burst, and the second message of the one command
  // that crossed it.
  const int most = (kBurst + 1) * ((kSeconds + kWindowSeconds - 1) / kWindowSeconds);
  EXPECT_GE(received, kBurst);
  EXPECT_LE(received, most) << "of " << typed << " commands";
  ASSERT_TRUE(WaitUntil([&] {
    return watcher_.screen().Contains("Carl Jones: third line " + std::to_string(third - 1) +
                                      " ends");
  }));
  const std::string& raw = watcher_.received();
  for (int i = 0; i < third; ++i) {
    EXPECT_EQ(nbtest::CountOf(raw, "third line " + std::to_string(i) + " ends"), 1) << i;
  }
}

}  // namespace
}  // namespace nbtest

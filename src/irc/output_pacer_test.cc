#include "irc/output_pacer.h"

#include <gtest/gtest.h>

namespace nb::irc {
namespace {

// A line of n bytes, CR LF included.
std::string LineOf(std::size_t n) {
  return std::string(n - 2, 'x') + "\r\n";
}

// When each of the lines pushed at time 0 leaves, taking each as soon as
// the pacer lets it.
std::vector<Millis::rep> SendTimes(OutputPacer* pacer, std::size_t count) {
  std::vector<Millis::rep> times;
  Millis now(0);
  while (times.size() < count) {
    const std::optional<Millis> due = pacer->Due(now);
    if (!due) {
      break;
    }
    EXPECT_FALSE(*due > now && pacer->Take(now)) << "a line left before it was due";
    now = *due;
    EXPECT_TRUE(pacer->Take(now).has_value());
    times.push_back(now.count());
  }
  return times;
}

TEST(OutputPacerTest, Timing) {
  struct Case {
    std::size_t bytes;  // each line's
    std::size_t lines;
    std::vector<Millis::rep> sent_at;
  } cases[] = {
      // 24 bytes cost 2 s + 200 ms: a burst of four, then one every 2.2 s.
      {24, 7, {0, 0, 0, 0, 1000, 3200, 5400}},
      // 240 bytes cost 4 s: a burst of two.
      {240, 4, {0, 0, 2000, 6000}},
      // The longest line costs 6.27 s: a burst of one.
      {512, 3, {0, 2534, 8801}},
  };
  for (const Case& c : cases) {
    OutputPacer pacer;
    for (std::size_t i = 0; i < c.lines; ++i) {
      pacer.Push(LineOf(c.bytes));
    }
    EXPECT_EQ(SendTimes(&pacer, c.lines), c.sent_at) << c.bytes;
  }
}

TEST(OutputPacerTest, NeverMoreThanTheServerTakes) {
  // A server as RFC 1459 section 8.10 draws it: its clock for a client runs
  // 2 s and a second per 120 bytes ahead with each line and may never run
  // more than 10 s ahead of real time. Lines of every length arrive at ten
  // a second for two minutes.
  OutputPacer pacer;
  double server_clock = 0;
  std::size_t sent = 0;
  for (Millis now(0); now < Millis(120000); now += Millis(100)) {
    pacer.Push(LineOf(20 + (now.count() / 100) % 490));
    const double seconds = now.count() / 1000.0;
    while (std::optional<std::string> line = pacer.Take(now)) {
      server_clock = std::max(server_clock, seconds) + 2 + line->size() / 120.0;
      ASSERT_LE(server_clock, seconds + 10 + 1e-9) << now.count();
      ++sent;
    }
  }
  EXPECT_GT(sent, 25u);  // and it does send, at one each 2 to 6 s
}

TEST(OutputPacerTest, KeepsOrderAndLetsUrgentLinesFirst) {
  OutputPacer pacer;
  pacer.Push("one\r\n");
  pacer.Push("two\r\n");
  pacer.PushUrgent("PONG :x\r\n");
  EXPECT_EQ(pacer.held(), 3u);
  EXPECT_EQ(pacer.Take(Millis(0)), "PONG :x\r\n");
  EXPECT_EQ(pacer.Take(Millis(0)), "one\r\n");
  EXPECT_EQ(pacer.Take(Millis(0)), "two\r\n");
  EXPECT_EQ(pacer.Due(Millis(0)), std::nullopt);
  EXPECT_EQ(pacer.Take(Millis(0)), std::nullopt);
}

TEST(OutputPacerTest, IdleTimeRefillsTheBurstAndClearStartsAfresh) {
  OutputPacer pacer;
  for (int i = 0; i < 6; ++i) {
    pacer.Push(LineOf(24));
  }
  EXPECT_EQ(SendTimes(&pacer, 4).size(), 4u);
  EXPECT_GT(*pacer.Due(Millis(0)), Millis(0));
  // Ten quiet seconds later the burst is whole again.
  EXPECT_TRUE(pacer.Take(Millis(18000)).has_value());
  EXPECT_TRUE(pacer.Take(Millis(18000)).has_value());
  for (int i = 0; i < 5; ++i) {
    pacer.Push(LineOf(24));
  }
  pacer.Clear();
  EXPECT_EQ(pacer.held(), 0u);
  pacer.Push(LineOf(24));
  EXPECT_EQ(pacer.Due(Millis(18000)), Millis(18000));
}

TEST(BackoffTest, Waits) {
  Backoff backoff;
  std::vector<Millis::rep> waits;
  for (int i = 0; i < 9; ++i) {
    waits.push_back(backoff.Next().count());
  }
  EXPECT_EQ(waits,
            (std::vector<Millis::rep>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  backoff.Reset();
  EXPECT_EQ(backoff.Next(), Millis(1000));
}

}  // namespace
}  // namespace nb::irc

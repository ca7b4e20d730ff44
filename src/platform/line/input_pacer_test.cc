#include "platform/line/input_pacer.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

// What a caller sending without pause gets through in a second, taken in
// steps of `step_ms`.
std::size_t TakenInASecond(InputPacer& pacer, std::int64_t start, int step_ms) {
  std::size_t taken = 0;
  for (std::int64_t ms = start; ms < start + 1000; ms += step_ms) {
    const std::size_t n = pacer.Allowance(ms);
    pacer.Took(n);
    taken += n;
  }
  return taken;
}

TEST(InputPacerTest, ALineTakesNoMoreThanItsRate) {
  const struct {
    std::uint32_t baud;
    std::size_t least, most;  // a second's bytes, with the first burst
  } cases[] = {
      {110, 11, 11 + 16},
      {9600, 960, 960 + 96},
      {38400, 3840, 3840 + 384},
      {230400, 23040, 23040 + 2304},
  };
  for (const auto& c : cases) {
    for (int step_ms : {1, 7, 50}) {
      InputPacer pacer;
      pacer.SetRate(c.baud);
      const std::size_t first = TakenInASecond(pacer, 0, step_ms);
      EXPECT_LE(first, c.most) << c.baud << " " << step_ms;
      // Once the first burst is spent, the rate itself.
      const std::size_t then = TakenInASecond(pacer, 1000, step_ms);
      EXPECT_GE(then + step_ms * c.baud / 10000 + 1, c.least) << c.baud << " " << step_ms;
      EXPECT_LE(then, c.least + 1) << c.baud << " " << step_ms;
    }
  }
}

TEST(InputPacerTest, TheWaitForTheNextByteAndNoRate) {
  InputPacer pacer;
  pacer.SetRate(9600);
  pacer.Took(pacer.Allowance(0));
  // A fiftieth of a second's bytes, not one: a flood is read in pieces.
  EXPECT_GE(pacer.MillisecondsUntilInput(0), 19);
  EXPECT_LE(pacer.MillisecondsUntilInput(0), 21);
  EXPECT_EQ(pacer.MillisecondsUntilInput(2), 0);  // a byte's worth by then
  // A debt (bytes read past the allowance to see the line's end) is paid
  // off before more comes in.
  pacer.Took(96);
  EXPECT_GE(pacer.MillisecondsUntilInput(0), 100);
  EXPECT_EQ(pacer.Allowance(50), 0u);
  const std::size_t at_200 = pacer.Allowance(200);
  EXPECT_GT(at_200, 0u);
  // A clock that steps back gives nothing extra.
  EXPECT_EQ(pacer.Allowance(100), at_200);

  InputPacer unpaced;
  unpaced.SetRate(0);
  EXPECT_EQ(unpaced.Allowance(0), SIZE_MAX);
  unpaced.Took(1000000);
  EXPECT_EQ(unpaced.MillisecondsUntilInput(0), 0);
}

TEST(InputPacerTest, DecodedBytesBeyondWhatArrivedWaitForTheRate) {
  InputPacer pacer;
  pacer.SetRate(9600);
  // Each read of 10 wire bytes decodes to 1000 (as an inflated stream
  // would): a second passes no more than the rate and its first burst.
  std::size_t passed = 0;
  std::size_t waiting = 0;
  for (std::int64_t ms = 0; ms < 1000; ++ms) {
    if (waiting == 0 && pacer.Allowance(ms) >= 10) {
      pacer.TookFromWire(10);
      waiting = 1000;
    }
    for (; waiting > 0 && pacer.MayPass(ms); --waiting) {
      pacer.Passed();
      ++passed;
    }
  }
  EXPECT_GE(passed, 900u);
  EXPECT_LE(passed, 960u + 96u + 10u);
  // What the wire paid for passes at once; a read that decoded to less
  // (commands only) leaves nothing paid for the next.
  pacer.TookFromWire(5);
  EXPECT_TRUE(pacer.MayPass(1000));
  pacer.TookFromWire(0);
  EXPECT_FALSE(pacer.MayPass(1000));
}

}  // namespace
}  // namespace nb

#include "platform/testing/fake_platform.h"
#include "platform/scan_codes.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

TEST(FakeClockTest, SetAdvanceAndRollOver) {
  FakeClock clock;
  clock.Set(DateTime{2024, 2, 28, 23, 59, 59, 95});
  clock.Advance(60);
  DateTime now = clock.Now();
  EXPECT_EQ(now.year, 2024);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.second, 0);
  EXPECT_EQ(now.hundredths, 1);
  clock.PauseMs(1000);
  clock.PauseMs(50);
  EXPECT_EQ(clock.Now().second, 1);
  EXPECT_EQ(clock.pauses(), (std::vector<int>{1000, 50}));
}

TEST(FakeClockTest, AdvanceTicksMovesToTheTickBoundary) {
  FakeClock clock;
  clock.Set(DateTime{2026, 1, 5, 0, 0, 0, 0});
  clock.AdvanceTicks(18);  // 00:00:00.94 is the 17th tick's last hundredth
  DateTime now = clock.Now();
  EXPECT_EQ(now.second, 1);
  EXPECT_EQ(now.hundredths, 0);
  clock.Set(DateTime{2026, 1, 5, 23, 59, 59, 99});  // tick 1573039
  clock.AdvanceTicks(1);
  now = clock.Now();
  EXPECT_EQ(now.day, 6);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.hundredths, 0);
}

TEST(FakeClockTest, AdvanceTicksAgreesWithClockTicks) {
  FakeClock clock;
  for (int start = 0; start < 300; start += 7) {
    clock.Set(DateTime{2026, 1, 5, 9, 30, start / 100, start % 100});
    const std::uint32_t before = ClockTicks(clock.Now());
    clock.AdvanceTicks(45);
    const std::uint32_t after = ClockTicks(clock.Now());
    EXPECT_GE(after - before, 45u);
    EXPECT_LE(after - before, 46u);  // 46 only where the count skips a tick
  }
  clock.Set(DateTime{2026, 1, 5, 9, 30, 0, 0});
  const std::uint32_t before = ClockTicks(clock.Now());
  clock.AdvanceTicks(4368);
  EXPECT_EQ(ClockTicks(clock.Now()) - before, 4368u);
}

TEST(FakePlatformTest, ConsoleKeysAndEvents) {
  FakePlatform host;
  EXPECT_TRUE(host.console().headless());
  host.OpenConsole(false);
  EXPECT_FALSE(host.console().headless());
  host.console().TypeKeys("a");
  host.console().TypeExtended(scan::kF10);
  EXPECT_EQ(host.console().ReadKey(), 'a');
  EXPECT_EQ(host.console().ReadKey(), 0);
  EXPECT_EQ(host.console().ReadKey(), 68);
  EXPECT_FALSE(host.console().KeyWaiting());
  EXPECT_EQ(host.console().ReadKey(), 0);

  const DateTime before = host.clock().Now();
  host.WaitForEvent(2000);
  EXPECT_EQ(host.clock().Now().second, before.second + 2);
  host.SetWaitHook([&](int) {
    host.console().TypeKeys("x");
    return true;
  });
  host.WaitForEvent(2000);
  EXPECT_TRUE(host.console().KeyWaiting());
  EXPECT_EQ(host.clock().Now().second, before.second + 2);
  EXPECT_EQ(host.waits(), (std::vector<int>{2000, 2000}));
}

TEST(FakePlatformTest, HeadlessTargetStaysHeadless) {
  FakePlatform host;
  host.SetConsoleTargetHeadless(true);
  host.OpenConsole(true);
  EXPECT_TRUE(host.console().headless());
  EXPECT_TRUE(host.console_opened_with_caller_on_stdio());
  host.DiagnosticLine("DOOR.SYS not found!");
  EXPECT_EQ(host.diagnostics(), (std::vector<std::string>{"DOOR.SYS not found!"}));
}

}  // namespace
}  // namespace nb

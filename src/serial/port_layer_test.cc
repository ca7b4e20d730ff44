#include "serial/port_layer.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"
#include "platform/testing/serial_testing.h"
#include "serial/uart/uart_driver.h"

namespace nb {
namespace {

using namespace port_error;

TEST(PortLayerTest, EverySlotLeaves8905BeforeADriverFillsIt) {
  FakePlatform host;
  PortLayer layer(host.clock());
  PortOps& ops = layer.ops();
  PortRecord record;
  PortRef port = &record;
  std::uint8_t ch = 0;
  std::uint32_t n = 0;
  int i = 0;
  bool b = false;
  SavedState block{};
  // The calls are only stored here and run in the loop below. Index k is slot k + 1 up to 17 and
  // slot k + 2 from 18 on, so a failure at call 18 means PortLineState, slot 20.
  const std::vector<std::function<void()>> calls = {
      [&] { ops.PortStart(&port, 0, 9600, 0, 8, 1, 100, 100, 0); },
      [&] { ops.PortAttach(&port, 0, 100, 100); },
      [&] { ops.PortRelease(&port); },
      [&] { ops.PortSetFormat(port, 9600, 0, 8, 1); },
      [&] { ops.PortGetFormat(port, &n, &i, &i, &i, true); },
      [&] { ops.PortSetLines(port, true, true); },
      [&] { ops.PortGetLines(port, &b, &b); },
      [&] { ops.PortRead(port, &ch); },
      [&] { ops.PortLookAhead(port, &ch, 1); },
      [&] { ops.PortWrite(port, 'x'); },
      [&] { ops.PortKick(port); },
      [&] { EXPECT_FALSE(ops.PortHasInput(port)); },
      [&] { EXPECT_FALSE(ops.PortHasRoom(port)); },
      [&] { ops.PortBreak(port); },
      [&] { ops.PortEnableIrq(port, true); },
      [&] { ops.PortDisableIrq(port, true); },
      [&] { ops.PortSnapshot(port, &block); },
      [&] { ops.PortRestoreSnapshot(port, block); },
      [&] { EXPECT_EQ(ops.PortLineState(port), 0); },
      [&] { EXPECT_EQ(ops.PortModemState(port), 0); },
      [&] { ops.PortSetHwFlow(port, true, 10, 10, 1); },
      [&] { EXPECT_EQ(ops.PortHwFlowState(port), 0); },
      [&] { ops.PortSetSwFlow(port, true, 10, 10, 1); },
      [&] { EXPECT_EQ(ops.PortSwFlowState(port), 0); },
      [&] { ops.PortSwFlowResume(port, 17, 19, true); },
      [&] { ops.PortCounts(port, &n, &n, &n, &n); },
      [&] { ops.PortDiscard(port, true, true); },
      [&] { ops.PortSetDefaults(0, 0, 0, 0); },
  };
  EXPECT_EQ(calls.size(), 28u);  // slot 19, PortFail, reports through the layer
  for (std::size_t k = 0; k < calls.size(); ++k) {
    // Cleared so that the 8905 of the previous call cannot pass for this one's.
    layer.set_status(0);
    calls[k]();
    EXPECT_EQ(layer.status(), kNotProvided) << "call " << k;
  }
}

TEST(PortLayerTest, TimersAcrossMidnightAndTheOneDayCap) {
  FakePlatform host;
  PortLayer layer(host.clock());
  DateTime late = host.clock().Now();
  late.hour = 23;
  late.minute = 59;
  late.second = 59;
  late.hundredths = 0;
  host.clock().Set(late);
  // 10 ticks before midnight, for 36 ticks.
  const std::uint32_t now = ClockTicks(host.clock().Now());
  // The clock stands about 18 ticks before midnight, so this moves it about 8. The subtraction is
  // unsigned: with fewer than 10 ticks left it would wrap to a huge number, which the test against
  // 1000 turns into no move.
  host.clock().AdvanceTicks(kTicksPerDay - now - 10 > 1000 ? 0 : kTicksPerDay - now - 10);
  TickTimer timer;
  // From 10 ticks before midnight, 36 ticks run out 26 after it, so the checks at 25 and 27 fall
  // on either side.
  layer.StartTickTimer(timer, 36);
  host.clock().AdvanceTicks(10 + 25);  // 25 after midnight
  EXPECT_FALSE(layer.TickTimerExpired(timer));
  host.clock().AdvanceTicks(2);  // 27 after
  EXPECT_TRUE(layer.TickTimerExpired(timer));

  // A day has fewer than 2000000 ticks, so the expiry is cut to one day after the start.
  layer.StartTickTimer(timer, 2000000);
  EXPECT_EQ(timer.expiry - timer.start, kTicksPerDay);
}

class PortLayerOnUartTest : public ::testing::Test {
 protected:
  PortLayerOnUartTest() : layer_(host_.clock()), driver_(machine_) { driver_.Install(layer_); }
  FakePlatform host_;
  PcMachine machine_;
  PortLayer layer_;
  UartDriver driver_;
  test::ScriptedLine line_;
};

TEST_F(PortLayerOnUartTest, FullTableGives2900) {
  PortRecord others[PortLayer::kSlots];
  for (int n = 1; n <= PortLayer::kSlots; ++n) {
    // These records are never opened; they only occupy the slots.
    layer_.Take(n, &others[n - 1]);
  }
  driver_.ConnectLine(0, &line_);
  PortRef port = nullptr;
  layer_.ops().PortStart(&port, 0, 9600, 0, 8, 1, 100, 100, port_option::kDefaults);
  EXPECT_EQ(layer_.status(), kNoSlot);
  EXPECT_EQ(port, nullptr);
  // The layer outlives the local records, so their pointers must leave the table before the array
  // goes out of scope.
  for (int n = 1; n <= PortLayer::kSlots; ++n) {
    layer_.Empty(n);
  }
}

TEST_F(PortLayerOnUartTest, WriteStringAgainstAFullBufferAndDrain) {
  driver_.ConnectLine(0, &line_);
  PortRef port = nullptr;
  layer_.ops().PortStart(&port, 0, 9600, 0, 8, 1, 100, 10, port_option::kDefaults);
  ASSERT_EQ(layer_.status(), 0);
  line_.cts = false;  // the far side holds our output
  // 8 is kWatchCts alone, so with CTS low nothing leaves the output ring.
  layer_.PortHwFlowOn(port, 50, 20, 8);
  machine_.Service();
  layer_.ops().PortWrite(port, 'x');                             // held in the ring
  PortLayer::PortClearOptions(port, port_option::kNoRoomCheck);  // on by default
  // The ring of 10 holds one byte, so 9 are free and the string of 10 is refused whole.
  layer_.PortWriteString(port, std::string(10, 'a'));
  EXPECT_EQ(layer_.status(), kReported + kBufferFull);
  EXPECT_EQ(port->outCount, 1);  // nothing of it was queued
  PortLayer::PortSetOptions(port, port_option::kNoRoomCheck);
  // Without the room check 9 of the 10 go in, and the one left over still gives 12921.
  layer_.PortWriteString(port, std::string(10, 'a'));
  EXPECT_EQ(layer_.status(), kReported + kBufferFull);
  EXPECT_EQ(port->outCount, 10);  // what fitted
  EXPECT_EQ(line_.sent, "");
  // Options 1000h is the driver's own.
  PortLayer::PortSetOptions(port, port_option::kSlaveIrq);
  EXPECT_EQ(port->options & port_option::kSlaveIrq, 0);

  // While the drain waits, the fake clock moves on a tick at a time.
  layer_.idle = [this] {
    machine_.Service();
    host_.clock().AdvanceTicks(1);
  };
  // The wait ends only because idle moves the fake clock.
  layer_.PortDrain(port, 5);  // held: the drain gives up
  EXPECT_EQ(layer_.status(), kReported + kTimeOut);
  line_.cts = true;
  machine_.Service();
  layer_.PortDrain(port, 1092);
  EXPECT_EQ(layer_.status(), 0);
  EXPECT_EQ(line_.sent, "x" + std::string(9, 'a'));
  layer_.PortDrain(port, 1092);  // empty: at once
  EXPECT_EQ(layer_.status(), 0);
  layer_.ReleaseAll();
  EXPECT_EQ(layer_.slot(1), nullptr);
}

}  // namespace
}  // namespace nb

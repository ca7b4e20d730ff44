// The UART driver and the emulated chip together, on the emulated bus.
#include "serial/uart/uart_driver.h"

#include <gtest/gtest.h>

#include "platform/pc/uart_registers.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/serial_testing.h"

namespace nb {
namespace {

using namespace port_error;

// Runs the UART driver against emulated chips and checks what reaches the scripted line, the
// chip's registers and the port's status. The fixture installs the driver in a port layer, and its
// tests work through that layer's operations. Written text passes through the output ring to the
// line; what the line sends enters the input ring once the machine has serviced its interrupts, so
// Service() comes between line_.Send() and a look at the result. The line has to be connected
// before the port is opened. The type tests build their own machine, because they need certain
// chips.
class UartDriverTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, whatever this list says: the host and the
  // machine must stay above the layer and the driver that take them.
  explicit UartDriverTest(UartVariant variant = UartVariant::k16550A)
      : layer_(host_.clock()), driver_(machine_, variant) {
    driver_.Install(layer_);
  }
  PortOps& ops() { return layer_.ops(); }
  // COM1 on the scripted line, 9600 8N1, 4096-byte rings.
  PortRef Open(std::uint32_t in = 4096, std::uint32_t out = 4096) {
    // The attach looks for a chip at the port's address, so the line goes on first; without it the
    // open would fail as COM2 does with kNoUart.
    driver_.ConnectLine(0, &line_);
    PortRef port = nullptr;
    ops().PortStart(&port, 0, 9600, 0, 8, 1, in, out, port_option::kDefaults);
    return port;
  }
  std::string ReadAll(PortRef port) {
    std::string got;
    machine_.Service();
    while (ops().PortHasInput(port)) {
      std::uint8_t ch = 0;
      ops().PortRead(port, &ch);
      got.push_back(static_cast<char>(ch));
    }
    return got;
  }

  FakePlatform host_;
  PcMachine machine_;
  PortLayer layer_;
  UartDriver driver_;
  test::ScriptedLine line_;
};

TEST(UartTypeTest, EachVariantIsTold) {
  const std::pair<UartVariant, int> cases[] = {
      {UartVariant::k8250B, UartDriver::k8250B},
      {UartVariant::k16450, UartDriver::k16450},
      {UartVariant::k16550, UartDriver::k16550},
      {UartVariant::k16550A, UartDriver::k16550A},
  };
  for (const auto& [variant, type] : cases) {
    PcMachine machine;
    test::ScriptedLine line;
    machine.InstallUart(0x3F8, 4, variant, &line);
    UartDriver driver(machine);
    EXPECT_EQ(driver.UartType(0x3F8, true), type);
    EXPECT_EQ(driver.UartType(0x2F8, true), UartDriver::kNoUart);  // nothing there
  }
}

TEST(UartTypeTest, TheProbeKeepsAFifoThatWasOnAtLevel14) {
  PcMachine machine;
  test::ScriptedLine line;
  machine.InstallUart(0x3F8, 4, UartVariant::k16550A, &line);
  UartDriver driver(machine);
  driver.SetFifo(0x3F8, true, 1);
  EXPECT_EQ(driver.UartType(0x3F8, false), UartDriver::k16550A);
  // Checked through the interrupt identification register, once with the FIFO left on and once
  // off: the probe switches the FIFO to tell a 16550A and must put back what it found.
  EXPECT_EQ(machine.In(0x3F8 + uart::kInterruptId) & uart::kIirFifoBits,
            uart::kIirFifoWorking);  // still on
  driver.SetFifo(0x3F8, false, 0);
  EXPECT_EQ(driver.UartType(0x3F8, false), UartDriver::k16550A);
  EXPECT_EQ(machine.In(0x3F8 + uart::kInterruptId) & uart::kIirFifoBits,
            0);  // the probe put it off again
}

TEST_F(UartDriverTest, BufferSizesAndRates) {
  driver_.ConnectLine(0, &line_);
  for (const auto& [size, status] :
       std::vector<std::pair<std::uint32_t, std::uint16_t>>{{9, kBadSize}, {65522, kBadSize}}) {
    PortRef port = nullptr;
    ops().PortAttach(&port, 0, size, 100);
    EXPECT_EQ(layer_.status(), status) << size;
    EXPECT_EQ(port, nullptr);
  }
  for (std::uint32_t size : {10u, 65521u}) {
    PortRef port = nullptr;
    ops().PortAttach(&port, 0, size, size);
    EXPECT_EQ(layer_.status(), 0) << size;
    ASSERT_NE(port, nullptr);
    // The divisor is 115200 / baud, cut to a whole number: 115200 / 110 = 1047. A rate outside the
    // range is reported but still set to the nearest limit, so 109 gives 1047 and not 1056.
    const struct {
      std::uint32_t baud;
      std::uint16_t status;
      std::uint16_t divisor;
    } rates[] = {{110, 0, 1047},
                 {109, kReported + kBadRate, 1047},
                 {115200, 0, 1},
                 {115201, kReported + kBadRate, 1}};
    for (const auto& rate : rates) {
      ops().PortSetFormat(port, rate.baud, 0, 8, 1);
      EXPECT_EQ(layer_.status(), rate.status) << rate.baud;
      EXPECT_EQ(machine_.UartAt(0x3F8)->divisor(), rate.divisor) << rate.baud;
    }
    ops().PortRelease(&port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(layer_.slot(1), nullptr);
  }
}

TEST_F(UartDriverTest, DefaultsFollowTheIrqAndVectorRules) {
  // A zero vector is derived from the IRQ: 8 + 5 = 0x0D on the first controller, and below 0x70 +
  // (10 - 8) = 0x72 on the second.
  ops().PortSetDefaults(3, 0, 5, 0);
  EXPECT_EQ(driver_.default_port(3).irq, 5);
  EXPECT_EQ(driver_.default_port(3).vector, 0x0D);
  EXPECT_EQ(driver_.com_address_mode(), 3);
  ops().PortSetDefaults(0, 0, 10, 0);
  EXPECT_EQ(driver_.default_port(0).irq, 10);
  EXPECT_EQ(driver_.default_port(0).vector, 0x72);
  ops().PortSetDefaults(1, 0, 0, 0x71);
  EXPECT_EQ(driver_.default_port(1).irq, 9);
  ops().PortSetDefaults(1, 0x2E0, 0, 0);
  EXPECT_EQ(driver_.default_port(1).base, 0x2E0);
}

TEST_F(UartDriverTest, CharactersGoBothWaysThroughTheRingsAndTheInterrupt) {
  PortRef port = Open();
  ASSERT_EQ(layer_.status(), 0);
  EXPECT_EQ(line_.baud, 9600u);
  EXPECT_TRUE(line_.dtr);
  EXPECT_TRUE(line_.rts);
  layer_.PortWriteString(port, "hello");
  EXPECT_EQ(line_.sent, "hello");
  line_.Send("world");
  EXPECT_EQ(ReadAll(port), "world");
  // An empty ring does not make the read wait. It hands back 255, which is also a legal character,
  // so callers have to go by the status.
  std::uint8_t ch = 0;
  ops().PortRead(port, &ch);
  EXPECT_EQ(ch, 255);
  EXPECT_EQ(layer_.status(), kNothingWaiting);
  EXPECT_EQ(layer_.PortCarrierCheck(port) & uart::kMsrCarrier, uart::kMsrCarrier);
  line_.carrier = false;
  machine_.Service();
  EXPECT_EQ(layer_.PortCarrierCheck(port) & uart::kMsrCarrier, 0);
}

TEST_F(UartDriverTest, ALineWithoutRoomFillsTheRingAndTheCarrierStays) {
  PortRef port = Open(4096, 16);
  line_.room = false;
  layer_.PortWriteString(port, "0123456789");
  // The chip holds its one byte until the line takes it; the rest wait.
  EXPECT_EQ(line_.sent, "0");
  // The ring holds 16. Nine characters of the first text wait there, since the chip took "0",
  // which leaves room for seven: "abcdefg" fits and "hij" is lost.
  layer_.PortWriteString(port, "abcdefghij");
  EXPECT_EQ(layer_.status(), 10000 + kBufferFull);
  EXPECT_EQ(layer_.PortCarrierCheck(port) & uart::kMsrCarrier, uart::kMsrCarrier);
  line_.room = true;
  machine_.Service();
  // What fitted the ring follows; the rest of the second text was dropped.
  EXPECT_EQ(line_.sent, "0123456789abcdefg");
}

TEST_F(UartDriverTest, ATextGoesOutInOneRunOfTheTransmitInterrupt) {
  PortRef port = Open();
  const int before = machine_.end_of_interrupts(0);
  layer_.PortWriteString(port, "hello, world");
  EXPECT_EQ(line_.sent, "hello, world");
  EXPECT_EQ(machine_.end_of_interrupts(0) - before, 1);
  EXPECT_EQ(port->outCount, 0);
  EXPECT_TRUE(port->txIdle);
}

TEST_F(UartDriverTest, ALineFullMidTextHoldsTheRestUntilItHasRoom) {
  PortRef port = Open();
  line_.room_for = 3;
  layer_.PortWriteString(port, "abcdefgh");
  // The third byte filled the line: the chip holds it, the ring the rest.
  EXPECT_EQ(line_.sent, "abc");
  EXPECT_EQ(port->outCount, 5);
  EXPECT_FALSE(port->txIdle);
  line_.room_for = -1;
  machine_.Service();
  EXPECT_EQ(line_.sent, "abcdefgh");
  EXPECT_EQ(port->outCount, 0);
  EXPECT_TRUE(port->txIdle);
}

TEST_F(UartDriverTest, XoffHoldsOutputUntilXonAndNeitherIsInput) {
  PortRef port = Open();
  ops().PortSetSwFlow(port, true, 100, 50, 0x02);
  // The literal is split because \x takes as many hex digits as follow: "\x13b" would be one
  // escape, not XOFF and a "b".
  line_.Send(
      "a\x13"
      "b");  // XOFF between two characters
  machine_.Service();
  layer_.PortWriteString(port, "held");
  EXPECT_EQ(line_.sent, "");
  EXPECT_EQ(ops().PortSwFlowState(port), 2);
  line_.Send(
      "\x11"
      "c");  // XON
  machine_.Service();
  EXPECT_EQ(line_.sent, "held");
  EXPECT_EQ(ReadAll(port), "abc");
}

TEST_F(UartDriverTest, XoffStopsOutputAfterTheCharacterInProgress) {
  PortRef port = Open();
  ops().PortSetSwFlow(port, true, 100, 50, 0x02);
  // With interrupts held off only the first character goes out; the rest
  // wait for the transmitter's interrupt.
  const bool held = machine_.DisableInterrupts();
  layer_.PortWriteString(port, "abc");
  EXPECT_EQ(line_.sent, "a");
  line_.Send("\x13");  // XOFF arrives meanwhile, into the receiver
  // The first Service() brings XOFF into the receiver while the driver's handler cannot run. Once
  // interrupts are back, the handler finds both the receiver and the transmitter waiting, and must
  // take in the XOFF before it would send "b".
  machine_.Service();
  machine_.RestoreInterrupts(held);
  machine_.Service();
  EXPECT_EQ(line_.sent, "a");
  EXPECT_EQ(port->outCount, 2);
  line_.Send("\x11");
  machine_.Service();
  EXPECT_EQ(line_.sent, "abc");
}

TEST_F(UartDriverTest, RtsDropsAt1800WaitingAndRisesBelow200) {
  PortRef port = Open();
  layer_.PortHwFlowOn(port, 1800, 200, 10);
  ASSERT_EQ(layer_.status(), 0);
  line_.Send(std::string(1800, 'x'));
  machine_.Service();
  EXPECT_TRUE(line_.rts);  // 1800 stored, none arrived while 1800 waited
  line_.Send("y");
  machine_.Service();
  EXPECT_FALSE(line_.rts);  // dropped by the 1801st, which is still stored
  EXPECT_EQ(port->inCount, 1801);
  std::uint8_t ch = 0;
  while (port->inCount > 200) {
    ops().PortRead(port, &ch);
  }
  EXPECT_FALSE(line_.rts);
  ops().PortRead(port, &ch);  // leaves 199
  EXPECT_TRUE(line_.rts);
}

TEST_F(UartDriverTest, LineErrorsAndOverflowAreReportedByTheNextRead) {
  PortRef port = Open(16, 16);
  line_.Send("p", kLineParity | kLineFraming);
  machine_.Service();
  line_.Send("o", kLineOverrun);
  machine_.Service();
  std::uint8_t ch = 0;
  // Errors are kept for the port, not for the character: this read returns "p" but reports the
  // overrun that came with "o", and clears the parity and framing errors along with it.
  ops().PortRead(port, &ch);
  EXPECT_EQ(layer_.status(), kReported + kOverrun);  // before parity and framing
  ops().PortRead(port, &ch);
  EXPECT_EQ(layer_.status(), 0);  // the errors were cleared together
  line_.Send("f", kLineFraming);
  machine_.Service();
  ops().PortRead(port, &ch);
  EXPECT_EQ(ch, 'f');
  EXPECT_EQ(layer_.status(), kReported + kFraming);
  // Sixteen of the twenty fit the ring and four are lost; the loss is reported by one read only.
  line_.Send(std::string(20, 'z'));
  machine_.Service();
  EXPECT_EQ(port->inCount, 16);
  ops().PortRead(port, &ch);
  EXPECT_EQ(layer_.status(), kReported + kBufferFull);
  ops().PortRead(port, &ch);
  EXPECT_EQ(layer_.status(), 0);  // once
}

TEST_F(UartDriverTest, ReleaseLeavesDtrAsItWasBeforeTheAttach) {
  driver_.ConnectLine(0, &line_);
  machine_.Out(0x3F8 + uart::kModemControl, 0x00);  // DTR low before the door
  PortRef port = Open();
  EXPECT_TRUE(line_.dtr);
  PortLayer::PortSetOptions(port, port_option::kRestoreUart);
  // With this option off, DTR going low at the release can be put down to the restored register
  // alone.
  PortLayer::PortClearOptions(port, port_option::kDropLinesOnRelease);
  ops().PortRelease(&port);
  EXPECT_FALSE(line_.dtr);
  EXPECT_EQ(machine_.GetVector(0x0C), 0u);  // the vector is put back
  EXPECT_FALSE(driver_.entry_used(1));
}

TEST_F(UartDriverTest, HighIrqsAcknowledgeBothControllers) {
  ops().PortSetDefaults(0, 0, 10, 0);
  PortRef port = Open();
  ASSERT_EQ(layer_.status(), 0);
  // Bit 2 means a different line on each controller: IRQ 8 + 2 = 10 on the second, IRQ 2, the
  // cascade, on the first. A set bit would mask it.
  EXPECT_EQ(machine_.slave_mask() & 0x04, 0);   // IRQ 10 unmasked
  EXPECT_EQ(machine_.master_mask() & 0x04, 0);  // and the cascade line
  EXPECT_NE(port->options & port_option::kSlaveIrq, 0);
  const int master = machine_.end_of_interrupts(0);
  const int slave = machine_.end_of_interrupts(1);
  line_.Send("x");
  machine_.Service();
  EXPECT_EQ(ReadAll(port), "x");
  EXPECT_GT(machine_.end_of_interrupts(0), master);
  EXPECT_GT(machine_.end_of_interrupts(1), slave);
}

TEST_F(UartDriverTest, NoUartAndNoFreeEntry) {
  PortRef port = nullptr;
  ops().PortAttach(&port, 1, 100, 100);  // COM2: no chip there
  EXPECT_EQ(layer_.status(), kNoUart);
  driver_.ConnectLine(0, &line_);
  // Four attaches to the same COM1 succeed: entries are counted per attach, not per chip.
  PortRef ports[4] = {};
  for (PortRef& p : ports) {
    ops().PortAttach(&p, 0, 100, 100);
    EXPECT_EQ(layer_.status(), 0);
  }
  ops().PortAttach(&port, 0, 100, 100);  // four entries are all there is
  EXPECT_EQ(layer_.status(), kNoSlot);
}

}  // namespace
}  // namespace nb

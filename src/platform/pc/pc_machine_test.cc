// The emulated serial chip and interrupt controllers, programmed through
// their registers as a driver does.
#include "platform/pc/pc_machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/uart_registers.h"
#include "platform/testing/serial_testing.h"

namespace nb {
namespace {

using namespace uart;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr int kCom1Irq = 4;

class PcMachineTest : public ::testing::Test {
 protected:
  void Install(UartVariant variant = UartVariant::k16550A, int irq = kCom1Irq) {
    machine_.InstallUart(kCom1, irq, variant, &line_);
  }
  std::uint8_t In(int offset) { return machine_.In(kCom1 + offset); }
  void Out(int offset, std::uint8_t value) { machine_.Out(kCom1 + offset, value); }
  // The cause the chip reports, without the FIFO bits.
  std::uint8_t Cause() { return In(kInterruptId) & (kIirCause | kIirNoInterrupt); }

  // A handler on the vector of `irq` that records each call and sends the
  // end of interrupt to the controllers it came through.
  void HandleIrq(int irq, std::vector<int>* calls, bool acknowledge = true) {
    const int vector = irq < 8 ? pic::kMasterVectors + irq : pic::kSlaveVectors + irq - 8;
    machine_.SetVector(vector, machine_.RegisterHandler([this, irq, calls, acknowledge] {
      calls->push_back(irq);
      In(kInterruptId);  // the cause is read, as a handler does
      while (In(kLineStatus) & kLsrDataReady) {
        In(kData);
      }
      if (acknowledge) {
        if (irq >= 8) {
          machine_.Out(pic::kSlaveCommand, pic::kEndOfInterrupt);
        }
        machine_.Out(pic::kMasterCommand, pic::kEndOfInterrupt);
      }
    }));
  }
  void Unmask(int irq) {
    const std::uint16_t port = irq < 8 ? pic::kMasterMask : pic::kSlaveMask;
    machine_.Out(port, machine_.In(port) & ~(1 << (irq % 8)));
    if (irq >= 8) {
      machine_.Out(pic::kMasterMask, machine_.In(pic::kMasterMask) & ~(1 << pic::kCascadeIrq));
    }
  }

  PcMachine machine_;
  test::ScriptedLine line_;
};

TEST_F(PcMachineTest, CausesComeInPriorityOrderAndReadingClearsThem) {
  Install();
  machine_.Service();  // the carrier comes up
  In(kModemStatus);
  Out(kInterruptEnable, kIerAll);
  EXPECT_EQ(Cause(), kIirHoldingEmpty) << "the empty holding register, once enabled";
  EXPECT_EQ(Cause(), kIirNoInterrupt) << "reading the cause cleared it";
  line_.Send("a", kLsrParityError);
  line_.carrier = false;
  machine_.Service();
  EXPECT_EQ(Cause(), kIirLineStatus);
  EXPECT_EQ(In(kLineStatus) & kLsrParityError, kLsrParityError);
  EXPECT_EQ(Cause(), kIirReceived) << "the error was read away; the byte waits";
  EXPECT_EQ(In(kData), 'a');
  EXPECT_EQ(Cause(), kIirModemStatus);
  EXPECT_EQ(In(kModemStatus) & (kMsrDeltaCarrier | kMsrCarrier), kMsrDeltaCarrier);
  EXPECT_EQ(Cause(), kIirNoInterrupt);
}

TEST_F(PcMachineTest, TheFifoHoldsSixteenOnlyOnA16550A) {
  struct Case {
    UartVariant variant;
    std::uint8_t fifo_bits;
    int held;
  };
  for (const Case& c :
       {Case{UartVariant::k16450, 0x00, 1}, Case{UartVariant::k16550, kIirFifoOn, 1},
        Case{UartVariant::k16550A, kIirFifoWorking, 16}}) {
    PcMachine machine;
    test::ScriptedLine line;
    machine.InstallUart(kCom1, kCom1Irq, c.variant, &line);
    machine.Out(kCom1 + kFifoControl, kFcrEnable | kFcrTrigger14);
    EXPECT_EQ(machine.In(kCom1 + kInterruptId) & kIirFifoBits, c.fifo_bits);
    line.Send(std::string(20, 'x'));
    machine.Service();
    EXPECT_EQ(line.incoming.size(), 20u - c.held) << "the rest waits on the line";
  }
}

TEST_F(PcMachineTest, TheDivisorAndLineControlSetTheLine) {
  Install();
  Out(kLineControl, kLcrDivisorLatch);
  Out(kData, 0x0C);  // 115200 / 12
  Out(kInterruptEnable, 0x00);
  Out(kLineControl, kLcrParityOn | kLcrEvenParity | kLcrTwoStopBits | 0x02);  // 7 bits
  EXPECT_EQ(line_.baud, 9600u);
  EXPECT_EQ(line_.parity, 2);  // even
  EXPECT_EQ(line_.data_bits, 7);
  EXPECT_EQ(line_.stop_bits, 2);
  Out(kModemControl, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_TRUE(line_.dtr && line_.rts);
}

TEST_F(PcMachineTest, ASentByteWaitsInTheHoldingRegisterWhileTheLineHasNoRoom) {
  Install();
  line_.room = false;
  Out(kData, 'x');
  EXPECT_EQ(line_.sent, "x");
  EXPECT_EQ(In(kLineStatus) & kLsrHoldingEmpty, 0);
  line_.room = true;
  EXPECT_EQ(In(kLineStatus) & (kLsrHoldingEmpty | kLsrTransmitterEmpty),
            kLsrHoldingEmpty | kLsrTransmitterEmpty);
}

TEST_F(PcMachineTest, ARequestReachesItsHandlerOnlyUnmaskedAndThroughOut2) {
  Install();
  std::vector<int> calls;
  HandleIrq(kCom1Irq, &calls);
  Out(kInterruptEnable, kIerReceived);
  line_.Send("1");
  machine_.Service();
  EXPECT_TRUE(calls.empty()) << "masked at the controller";
  Unmask(kCom1Irq);
  machine_.Service();
  EXPECT_TRUE(calls.empty()) << "OUT2 keeps the chip's line off the bus";
  Out(kModemControl, kMcrOut2);
  EXPECT_EQ(calls, std::vector<int>({kCom1Irq})) << "at once, for the byte that waited";
  line_.Send("2");
  machine_.Service();
  EXPECT_EQ(calls, std::vector<int>({kCom1Irq, kCom1Irq}));
  EXPECT_EQ(machine_.end_of_interrupts(0), 2);
}

TEST_F(PcMachineTest, AnIrqOnTheSlaveComesThroughTheCascade) {
  constexpr int kIrq = 10;
  Install(UartVariant::k16550A, kIrq);
  std::vector<int> calls;
  HandleIrq(kIrq, &calls);
  Unmask(kIrq);
  Out(kInterruptEnable, kIerReceived);
  Out(kModemControl, kMcrOut2);
  line_.Send("z");
  machine_.Service();
  EXPECT_EQ(calls, std::vector<int>({kIrq}));
  EXPECT_EQ(machine_.end_of_interrupts(1), 1);
  EXPECT_EQ(machine_.end_of_interrupts(0), 1);
}

TEST_F(PcMachineTest, AHandlerThatNeverAcknowledgesBlocksFurtherRequests) {
  Install();
  std::vector<int> calls;
  HandleIrq(kCom1Irq, &calls, /*acknowledge=*/false);
  Unmask(kCom1Irq);
  Out(kInterruptEnable, kIerReceived);
  Out(kModemControl, kMcrOut2);
  line_.Send("a");
  machine_.Service();
  line_.Send("b");
  machine_.Service();
  EXPECT_EQ(calls.size(), 1u) << "IRQ 4 is still in service";
}

}  // namespace
}  // namespace nb

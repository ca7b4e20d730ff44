// The registers of a PC's serial chip (8250, 16450, 16550, 16550A) and of
// its pair of 8259 interrupt controllers: each offset and bit named once,
// for the emulated chip and the driver that programs it alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nb::uart {

// Register offsets from the port's base address.
inline constexpr int kData = 0;             // RBR on read, THR on write; DLL with DLAB
inline constexpr int kInterruptEnable = 1;  // IER; DLM with DLAB
inline constexpr int kInterruptId = 2;      // IIR on read
inline constexpr int kFifoControl = 2;      // FCR on write
inline constexpr int kLineControl = 3;      // LCR
inline constexpr int kModemControl = 4;     // MCR
inline constexpr int kLineStatus = 5;       // LSR
inline constexpr int kModemStatus = 6;      // MSR
inline constexpr int kScratch = 7;          // SCR (none on the 8250B)
inline constexpr int kRegisterCount = 8;

// The divisor latch divides this clock into the line's rate.
inline constexpr std::uint32_t kClockRate = 115200;
// The 16550A's receive FIFO.
inline constexpr std::size_t kFifoSize = 16;

// IER: the causes that raise the interrupt line.
inline constexpr std::uint8_t kIerReceived = 0x01;
inline constexpr std::uint8_t kIerHoldingEmpty = 0x02;
inline constexpr std::uint8_t kIerLineStatus = 0x04;
inline constexpr std::uint8_t kIerModemStatus = 0x08;
inline constexpr std::uint8_t kIerAll = 0x0F;

// IIR: the pending cause of highest priority, and the FIFO state on top.
inline constexpr std::uint8_t kIirModemStatus = 0x00;
inline constexpr std::uint8_t kIirNoInterrupt = 0x01;
inline constexpr std::uint8_t kIirHoldingEmpty = 0x02;
inline constexpr std::uint8_t kIirReceived = 0x04;
inline constexpr std::uint8_t kIirLineStatus = 0x06;
inline constexpr std::uint8_t kIirCause = 0x06;
inline constexpr std::uint8_t kIirAlwaysZero = 0x30;
inline constexpr std::uint8_t kIirFifoBits = 0xC0;
inline constexpr std::uint8_t kIirFifoOn = 0x80;       // a 16550's FIFO, which does not work
inline constexpr std::uint8_t kIirFifoWorking = 0xC0;  // a 16550A's

// FCR.
inline constexpr std::uint8_t kFcrEnable = 0x01;
inline constexpr std::uint8_t kFcrClearReceive = 0x02;
inline constexpr std::uint8_t kFcrClearTransmit = 0x04;
// The receive FIFO's interrupt level, in bytes.
inline constexpr std::uint8_t kFcrTrigger1 = 0x00;
inline constexpr std::uint8_t kFcrTrigger4 = 0x40;
inline constexpr std::uint8_t kFcrTrigger8 = 0x80;
inline constexpr std::uint8_t kFcrTrigger14 = 0xC0;

// LCR.
inline constexpr std::uint8_t kLcrWordLength = 0x03;  // 5 to 8 bits, less 5
inline constexpr std::uint8_t kLcrTwoStopBits = 0x04;
inline constexpr std::uint8_t kLcrParityOn = 0x08;
inline constexpr std::uint8_t kLcrEvenParity = 0x10;
inline constexpr std::uint8_t kLcrStickParity = 0x20;  // mark, or space when even
// With kLcrParityOn: 0 odd, 1 even, 2 mark, 3 space.
inline constexpr std::uint8_t kLcrParityKind = kLcrEvenParity | kLcrStickParity;
inline constexpr int kLcrParityKindShift = 4;
inline constexpr std::uint8_t kLcrBreak = 0x40;
inline constexpr std::uint8_t kLcrDivisorLatch = 0x80;  // DLAB

// MCR.
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut1 = 0x04;
inline constexpr std::uint8_t kMcrOut2 = 0x08;  // gates the interrupt line onto the bus
inline constexpr std::uint8_t kMcrLoop = 0x10;
inline constexpr std::uint8_t kMcrWritable = 0x1F;

// LSR.
inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrOverrun = 0x02;
inline constexpr std::uint8_t kLsrParityError = 0x04;
inline constexpr std::uint8_t kLsrFramingError = 0x08;
inline constexpr std::uint8_t kLsrBreak = 0x10;
inline constexpr std::uint8_t kLsrHoldingEmpty = 0x20;      // THRE
inline constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;  // TEMT: the shift register too
inline constexpr std::uint8_t kLsrFifoError = 0x80;
// What the line status interrupt reports, and the errors of a byte received.
inline constexpr std::uint8_t kLsrErrors =
    kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
inline constexpr std::uint8_t kLsrReceiveErrors = kLsrOverrun | kLsrParityError | kLsrFramingError;

// MSR: the changes since the last read below, the lines above.
inline constexpr std::uint8_t kMsrDeltaCts = 0x01;
inline constexpr std::uint8_t kMsrDeltaDsr = 0x02;
inline constexpr std::uint8_t kMsrTrailingRing = 0x04;
inline constexpr std::uint8_t kMsrDeltaCarrier = 0x08;
inline constexpr std::uint8_t kMsrDeltas = 0x0F;
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrDsr = 0x20;
inline constexpr std::uint8_t kMsrRing = 0x40;
inline constexpr std::uint8_t kMsrCarrier = 0x80;
inline constexpr std::uint8_t kMsrLines = 0xF0;

}  // namespace nb::uart

namespace nb::pic {

// The two 8259s: the master takes IRQ 0 to 7, the slave IRQ 8 to 15 through
// the master's IRQ 2.
inline constexpr std::uint16_t kMasterCommand = 0x20;
inline constexpr std::uint16_t kMasterMask = 0x21;
inline constexpr std::uint16_t kSlaveCommand = 0xA0;
inline constexpr std::uint16_t kSlaveMask = 0xA1;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;  // the non-specific EOI command
inline constexpr int kMasterVectors = 0x08;            // IRQ 0 is interrupt 08h
inline constexpr int kSlaveVectors = 0x70;             // IRQ 8 is interrupt 70h
inline constexpr int kCascadeIrq = 2;
inline constexpr int kLinesEach = 8;

}  // namespace nb::pic

// One emulated UART chip (8250B, 8250A/16450, 16550 or 16550A): its eight
// registers, as uart_registers.h names them, and the serial line it sits
// on. The machine (pc_machine.h) decodes its ports and takes its interrupt
// line to the controllers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/pc/uart_registers.h"
#include "platform/serial_line.h"

namespace nb {

enum class UartVariant {
  k8250B,   // no scratch register
  k16450,   // also the 8250A: scratch register, no FIFO
  k16550,   // a FIFO that does not work
  k16550A,  // a working 16-byte FIFO
};

// One UART chip: its eight registers and its line side.
class UartChip {
 public:
  UartChip(UartVariant variant, SerialLine* line) : variant_(variant), line_(line) {}

  std::uint8_t Read(int offset);
  void Write(int offset, std::uint8_t value);
  // Moves what the line delivered into the receiver (as much as it holds)
  // and follows the line's carrier and flow lines; true when a byte came.
  bool Service();
  // True while the chip asks for an interrupt (and OUT2 lets it through).
  bool InterruptLine() const;

  std::uint8_t modem_control() const { return mcr_; }
  std::uint16_t divisor() const { return divisor_; }

 private:
  bool FifoWorks() const { return variant_ == UartVariant::k16550A && fifo_on_; }
  std::size_t ReceiveRoom() const;
  std::uint8_t PendingInterrupt() const;
  void Receive(std::uint8_t byte, std::uint8_t errors);
  void UpdateModemStatus();
  void LineParametersChanged();
  // The holding register empties once the line has taken its byte.
  void NoteRoom();

  UartVariant variant_;
  SerialLine* line_;
  std::deque<std::uint8_t> rx_;
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = uart::kLcrWordLength;  // 8 data bits
  std::uint8_t mcr_ = 0;
  std::uint8_t lsr_ = uart::kLsrHoldingEmpty | uart::kLsrTransmitterEmpty;
  std::uint8_t msr_ = 0;
  std::uint8_t scratch_ = 0;
  std::uint16_t divisor_ = 12;  // 9600
  bool fifo_on_ = false;
  std::uint8_t fifo_control_ = 0;
  bool thre_pending_ = false;
  bool awaiting_room_ = false;
};

}  // namespace nb

// A FOSSIL driver as the BBS would have installed it, emulated: software
// interrupt 14h functions 00h (set the line format), 01h (send a
// character), 02h (receive one) and 03h (status), over serial lines.
// On return AH holds the line status and AL the modem status or the
// character; (AH AND 07h) = 07h means the character could not be sent or
// none arrived in time.
#pragma once

#include <array>
#include <cstdint>

#include "platform/serial_line.h"

namespace nb {

class FossilBios {
 public:
  static constexpr int kPorts = 8;

  struct Registers {
    std::uint8_t ah = 0;
    std::uint8_t al = 0;
  };

  // The line behind port dx (0 = COM1).
  void Connect(int port, SerialLine* line);

  Registers Int14(std::uint8_t ah, std::uint8_t al, std::uint16_t dx);

  // For tests: the last format byte function 00h was given, and how many
  // calls came.
  std::uint8_t last_format() const { return last_format_; }
  int calls() const { return calls_; }

 private:
  std::uint8_t LineStatus(SerialLine& line, std::uint8_t errors = 0);
  std::uint8_t ModemStatus(SerialLine& line);

  std::array<SerialLine*, kPorts> lines_{};
  std::uint8_t last_format_ = 0;
  int calls_ = 0;
};

}  // namespace nb

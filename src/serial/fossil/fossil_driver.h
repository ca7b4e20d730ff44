// The serial driver that hands every character to the FOSSIL driver the
// BBS installed (int 14h, functions 00h to 03h): no buffers of its own, no
// interrupt handler, no hardware. Operations a FOSSIL driver has no call
// for report 18911, or keep the port layer's default.
#pragma once

#include "platform/fossil_bios.h"
#include "serial/port_layer.h"
#include "serial/serial_driver.h"

namespace nb {

class FossilDriver : public SerialDriver {
 public:
  explicit FossilDriver(FossilBios& bios) : bios_(bios) {}

  void Install(PortLayer& layer) override;
  void ConnectLine(int com_index, SerialLine* line) override { bios_.Connect(com_index, line); }

  // Format byte of function 00h; 0 with *status set when the rate or the
  // parity has no code.
  static std::uint8_t FormatByte(std::uint32_t baud, int parity, int data_bits, int stop_bits,
                                 std::uint16_t* status);

 private:
  void PortAttach(PortRef* port, int com_index);
  void PortSetFormat(PortRef port, std::uint32_t baud, int parity, int data_bits, int stop_bits);
  void Unsupported(PortRef port);
  FossilBios::Registers Status(PortRef port);

  FossilBios& bios_;
  PortLayer* layer_ = nullptr;
};

}  // namespace nb

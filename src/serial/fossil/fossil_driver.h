// The serial driver that hands every character to the FOSSIL driver the
// BBS installed (int 14h, functions 00h to 03h): no buffers of its own, no
// interrupt handler, no hardware. Operations a FOSSIL driver has no call
// for report 18911, or keep the port layer's default.
#pragma once

#include "platform/pc/fossil_bios.h"
#include "serial/port_layer.h"
#include "serial/serial_driver.h"

namespace nb {

class FossilDriver : public SerialDriver, public PortOps {
 public:
  explicit FossilDriver(FossilBios& bios) : bios_(bios) {}

  void Install(PortLayer& layer) override;
  void ConnectLine(int com_index, SerialLine* line) override { bios_.Connect(com_index, line); }

  // Format byte of function 00h; 0 with *status set when the rate or the
  // parity has no code.
  static std::uint8_t FormatByte(std::uint32_t baud, int parity, int data_bits, int stop_bits,
                                 std::uint16_t* status);

  // The operations of the table; PortLookAhead and PortKick, which need a
  // ring of the door's own, keep the base's.
  void PortStart(PortRef* port, int com_index, std::uint32_t baud, int parity, int data_bits,
                 int stop_bits, std::uint32_t in_size, std::uint32_t out_size,
                 std::uint16_t options) override;
  void PortAttach(PortRef* port, int com_index, std::uint32_t in_size,
                  std::uint32_t out_size) override;
  void PortRelease(PortRef* port) override;
  void PortSetFormat(PortRef port, std::uint32_t baud, int parity, int data_bits,
                     int stop_bits) override;
  void PortGetFormat(PortRef port, std::uint32_t* baud, int* parity, int* data_bits, int* stop_bits,
                     bool from_hardware) override;
  void PortSetLines(PortRef port, bool dtr, bool rts) override;
  void PortGetLines(PortRef port, bool* dtr, bool* rts) override;
  void PortRead(PortRef port, std::uint8_t* ch) override;
  void PortWrite(PortRef port, std::uint8_t ch) override;
  bool PortHasInput(PortRef port) override;
  bool PortHasRoom(PortRef port) override;
  void PortBreak(PortRef port) override;
  void PortEnableIrq(PortRef port, bool install_vector) override;
  void PortDisableIrq(PortRef port, bool restore_vector) override;
  void PortSnapshot(PortRef port, SavedState* block) override;
  void PortRestoreSnapshot(PortRef port, const SavedState& block) override;
  std::uint8_t PortLineState(PortRef port) override;
  std::uint8_t PortModemState(PortRef port) override;
  void PortSetHwFlow(PortRef port, bool enable, std::uint16_t full, std::uint16_t resume,
                     std::uint8_t bits) override;
  int PortHwFlowState(PortRef port) override;
  void PortSetSwFlow(PortRef port, bool enable, std::uint16_t full, std::uint16_t resume,
                     std::uint8_t bits) override;
  int PortSwFlowState(PortRef port) override;
  void PortSwFlowResume(PortRef port, std::uint8_t xon, std::uint8_t xoff, bool resume) override;
  void PortCounts(PortRef port, std::uint32_t* in_free, std::uint32_t* out_free,
                  std::uint32_t* in_used, std::uint32_t* out_used) override;
  void PortDiscard(PortRef port, bool in, bool out) override;
  void PortSetDefaults(int com_index, std::uint16_t base, int irq, int vector) override;

 private:
  // A record and a table slot for the port; no sizes, no format.
  void Attach(PortRef* port, int com_index);
  void Unsupported(PortRef port);
  FossilBios::Registers Status(PortRef port);

  FossilBios& bios_;
};

}  // namespace nb

// The serial driver that programs the UART itself: it classifies the chip,
// saves its state, takes over its interrupt, keeps an input and an output
// ring per port and moves characters between the rings and the chip in
// its interrupt handler, with hardware (CTS/DSR, DTR/RTS) and software
// (XON/XOFF) flow control, and puts chip and vector back at release. It
// runs on the emulated PC of the host layer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/pc_machine.h"
#include "serial/port_layer.h"
#include "serial/serial_driver.h"

namespace nb {

class UartDriver : public SerialDriver, public PortOps {
 public:
  // UART type codes.
  static constexpr int kNoUart = 0, k8250B = 1, k16450 = 2, k16550 = 3, k16550A = 4;
  static constexpr int kComPorts = 8;
  static constexpr int kEntries = 4;

  struct DefaultPort {
    std::uint16_t base;
    int irq;
    int vector;
  };

  // `variant` is the chip the caller's line is connected through.
  explicit UartDriver(PcMachine& machine, UartVariant variant = UartVariant::k16550A);

  void Install(PortLayer& layer) override;
  void ConnectLine(int com_index, SerialLine* line) override;
  void UseDefaultTable() override { com_address_mode_ = 3; }
  void FifoOn(PortRef port) override;
  void FifoOff(PortRef port) override;
  void Poll() override { machine_.Service(); }
  bool TakesIrq() const override { return true; }
  bool ServesIrq(int irq) const override;

  int UartType(std::uint16_t base, bool test_presence);
  void SetFifo(std::uint16_t base, bool on, int level);
  void SaveUartState(std::uint16_t base, SavedState& block);
  void RestoreUartState(std::uint16_t base, const SavedState& block);
  bool MachineModelTest();

  // The operations of the table.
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
  void PortLookAhead(PortRef port, std::uint8_t* ch, int ahead) override;
  void PortWrite(PortRef port, std::uint8_t ch) override;
  void PortKick(PortRef port) override;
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

  const DefaultPort& default_port(int com_index) const { return defaults_[com_index & 7]; }
  int com_address_mode() const { return com_address_mode_; }
  bool entry_used(int k) const { return entries_[k - 1].used; }

 private:
  struct Entry {
    bool used = false;
    FarPointer pointer = 0;
  };

  // The interrupt side.
  void PortIsr(int entry);
  void ReceiveOne(PortRef port);
  void TransmitNext(PortRef port);
  // After TransmitNext in the transmitter's interrupt: while the holding
  // register is empty again at once (the line took the byte) and the flow
  // lets output go, the next bytes of the ring follow in the same pass.
  void SendWhileEmpty(PortRef port);
  // The far side's flow lines or its XOFF hold output back.
  bool OutputHeld(PortRef port) const;
  // Waits a bounded while for the line status bit: the holding register
  // free to take another byte, or the transmitter empty. A line whose caller
  // stopped reading never frees them; the node must not freeze on it.
  void WaitForLineStatus(PortRef port, std::uint8_t bit);
  void SendNow(PortRef port, std::uint8_t ch);

  void Fail(std::uint16_t code, PortRef port) { PortFail(code, port); }
  std::uint8_t In(PortRef port, int offset) { return machine_.In(port->base + offset); }
  void Out(PortRef port, int offset, std::uint8_t value) {
    machine_.Out(port->base + offset, value);
  }
  bool Hold() { return machine_.DisableInterrupts(); }
  void Restore(bool held) { machine_.RestoreInterrupts(held); }
  void FreePort(PortRef* port, bool free_entry);
  void ApplyAddressMode(int com_index);

  PcMachine& machine_;
  UartVariant variant_;
  std::array<DefaultPort, kComPorts> defaults_;
  int com_address_mode_ = 2;
  std::array<Entry, kEntries> entries_{};
};

}  // namespace nb

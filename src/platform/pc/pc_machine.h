// The PC's serial hardware, emulated: an I/O-port bus with UART chips at
// their base addresses (8250B, 8250A/16450, 16550 or 16550A, each on a
// serial line), the two cascaded 8259 interrupt controllers at 20h/21h and
// A0h/A1h, the interrupt-vector table, the interrupt flag, and the ROM's
// model byte and configuration service of a PC/AT.
//
// Interrupts are delivered between bus accesses: whenever the interrupt
// flag is set, a pending and unmasked request runs the handler installed
// at its vector, with the flag cleared until the handler returns. While
// the flag is clear no handler runs: holding interrupts off is a real
// critical section.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/interrupt_controllers.h"
#include "platform/pc/uart_chip.h"
#include "platform/serial_line.h"

namespace nb {

// A far pointer as the vector table holds it.
using FarPointer = std::uint32_t;

class PcMachine {
 public:
  PcMachine();

  // The chip at a base address, raising the IRQ line given, on the line.
  void InstallUart(std::uint16_t base, int irq, UartVariant variant, SerialLine* line);
  UartChip* UartAt(std::uint16_t base);

  // The bus.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // The vector table. A handler is a function the machine can call; its
  // far pointer is what the table stores and what drivers save.
  FarPointer RegisterHandler(std::function<void()> handler);
  FarPointer GetVector(int vector) const { return vectors_[vector & 0xFF]; }
  void SetVector(int vector, FarPointer pointer) { vectors_[vector & 0xFF] = pointer; }

  // The interrupt flag: DisableInterrupts returns what it was.
  bool DisableInterrupts() {
    const bool was = interrupt_flag_;
    interrupt_flag_ = false;
    return was;
  }
  void RestoreInterrupts(bool enabled) {
    interrupt_flag_ = enabled;
    Dispatch();
  }
  bool interrupts_enabled() const { return interrupt_flag_; }

  // The ROM model byte at F000:FFFE and the configuration service (int 15h,
  // AH C0h): model and submodel bytes, or nothing when it reports failure.
  std::uint8_t RomModelByte() const { return rom_model_; }
  bool SystemConfiguration(std::uint8_t* model, std::uint8_t* submodel) const;
  void SetRomModel(std::uint8_t model, std::uint8_t table_model, std::uint8_t submodel);

  // Lets the lines' traffic in and runs what interrupts are due.
  void Service();

  // For tests: the controllers' masks and the ends of interrupt each got.
  std::uint8_t master_mask() const { return pics_.mask(0); }
  std::uint8_t slave_mask() const { return pics_.mask(1); }
  int end_of_interrupts(int controller) const { return pics_.end_of_interrupts(controller); }

 private:
  struct Uart {
    std::uint16_t base = 0;
    std::unique_ptr<UartChip> chip;
    int irq = 0;
  };
  // The chip whose registers the port is one of, or nullptr.
  Uart* UartDecoding(std::uint16_t port);
  void UpdateRequests();
  // Runs what interrupts are due: after every bus access, so the check
  // that none can run (the flag clear, or a handler running) comes first.
  void Dispatch() {
    if (interrupt_flag_ && !in_handler_) {
      DispatchDue();
    }
  }
  void DispatchDue();

  // By base address. A handful at most: a search costs more than a walk.
  std::vector<Uart> uarts_;
  InterruptControllers pics_;
  std::array<FarPointer, 256> vectors_{};
  std::vector<std::function<void()>> handlers_;
  bool interrupt_flag_ = true;
  bool in_handler_ = false;
  std::uint8_t rom_model_ = 0xFC;
  std::uint8_t table_model_ = 0xFC;
  std::uint8_t submodel_ = 0x01;
};

}  // namespace nb

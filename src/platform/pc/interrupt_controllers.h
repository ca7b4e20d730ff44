// The PC/AT's two cascaded 8259 interrupt controllers at 20h/21h and
// A0h/A1h (pic:: in uart_registers.h): the master takes IRQ 0 to 7, the
// slave IRQ 8 to 15 through the master's IRQ 2. What the drivers use is
// modelled: the masks, the requests read at the command port, fixed
// priority (IRQ 0 highest) above what is in service, and the non-specific
// end of interrupt; other commands are ignored.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/uart_registers.h"

namespace nb {

class InterruptControllers {
 public:
  // True for the four ports of the pair.
  static bool Decodes(std::uint16_t port) {
    return port == pic::kMasterMask || port == pic::kSlaveMask || port == pic::kMasterCommand ||
           port == pic::kSlaveCommand;
  }
  // A mask port reads the mask, a command port the requests.
  std::uint8_t In(std::uint16_t port) const;
  // A mask port takes the mask, a command port the end of interrupt.
  void Out(std::uint16_t port, std::uint8_t value);

  // The request lines as the devices drive them now: bit n is IRQ n.
  void SetRequests(std::uint16_t lines);
  // Puts the unmasked request of highest priority above everything in
  // service in service: its interrupt vector, or -1 when none is due.
  int Acknowledge();
  // What the BIOS's default handler does for a vector that has none of
  // ours: everything in service ends.
  void EndAll();

  std::uint8_t mask(int controller) const { return pics_[controller].mask; }
  // The ends of interrupt each controller got.
  int end_of_interrupts(int controller) const { return pics_[controller].eois; }

 private:
  struct Pic {
    std::uint8_t mask = 0xFF;
    std::uint8_t in_service = 0;
    std::uint8_t requests = 0;
    int eois = 0;
  };
  int NextRequest(int controller) const;

  std::array<Pic, 2> pics_;
};

}  // namespace nb

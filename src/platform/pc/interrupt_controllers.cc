#include "platform/pc/interrupt_controllers.h"

#include "platform/pc/uart_registers.h"

namespace nb {

using namespace pic;

std::uint8_t InterruptControllers::In(std::uint16_t port) const {
  if (port == kMasterMask || port == kSlaveMask) {
    return pics_[port == kSlaveMask].mask;
  }
  return pics_[port == kSlaveCommand].requests;
}

void InterruptControllers::Out(std::uint16_t port, std::uint8_t value) {
  if (port == kMasterMask || port == kSlaveMask) {
    pics_[port == kSlaveMask].mask = value;
    return;
  }
  Pic& pic = pics_[port == kSlaveCommand];
  if (value == kEndOfInterrupt) {
    ++pic.eois;
    // The request of highest priority in service is done.
    for (int bit = 0; bit < kLinesEach; ++bit) {
      if (pic.in_service & (1 << bit)) {
        pic.in_service &= static_cast<std::uint8_t>(~(1 << bit));
        break;
      }
    }
  }
}

void InterruptControllers::SetRequests(std::uint16_t lines) {
  pics_[0].requests = static_cast<std::uint8_t>(lines & 0xFF);
  pics_[1].requests = static_cast<std::uint8_t>(lines >> 8);
  if (NextRequest(1) >= 0) {
    pics_[0].requests |= 1 << kCascadeIrq;
  }
}

// The unmasked request of highest priority above everything in service.
int InterruptControllers::NextRequest(int controller) const {
  const Pic& pic = pics_[controller];
  if ((pic.requests & ~pic.mask) == 0) {
    return -1;  // nothing asks, whatever is in service: the usual answer
  }
  for (int bit = 0; bit < kLinesEach; ++bit) {
    if (pic.in_service & (1 << bit)) {
      return -1;
    }
    if ((pic.requests & ~pic.mask) & (1 << bit)) {
      return bit;
    }
  }
  return -1;
}

int InterruptControllers::Acknowledge() {
  const int master = NextRequest(0);
  if (master < 0) {
    return -1;
  }
  int vector = kMasterVectors + master;
  pics_[0].in_service |= static_cast<std::uint8_t>(1 << master);
  if (master == kCascadeIrq) {
    const int slave = NextRequest(1);
    pics_[1].in_service |= static_cast<std::uint8_t>(1 << slave);
    vector = kSlaveVectors + slave;
  }
  return vector;
}

void InterruptControllers::EndAll() {
  pics_[0].in_service = 0;
  pics_[1].in_service = 0;
}

}  // namespace nb

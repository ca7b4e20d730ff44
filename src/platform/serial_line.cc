/*
 * Hands back looped bytes oldest first, and 0 when none wait.
 */
#include "platform/serial_line.h"

namespace nb {

std::uint8_t LoopbackLine::Receive() {
  if (bytes_.empty()) {
    return 0;
  }
  const std::uint8_t byte = bytes_.front();
  bytes_.pop_front();
  return byte;
}

}  // namespace nb

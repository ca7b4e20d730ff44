// Takes a caller's input no faster than the line's rate. A modem line of
// 9600 bps brings at most 960 bytes a second; a caller's program that sends
// faster (a paste, a script, a flood of random bytes over telnet) then
// waits in the kernel's buffer instead of costing the node a core.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nb {

class InputPacer {
 public:
  // The line's rate in bits a second: ten bits a byte, as a start bit, eight
  // data bits and a stop bit take. 0 takes input as fast as it comes.
  void SetRate(std::uint32_t baud);
  // How many bytes may be taken at `now_ms` (a steady clock's milliseconds).
  std::size_t Allowance(std::int64_t now_ms);
  // `n` bytes were taken; more than the allowance leaves a debt.
  void Took(std::size_t n);
  // Milliseconds from `now_ms` until more input may be taken: 0 when a
  // byte may be taken now, otherwise until a fiftieth of a second's worth
  // may, so that a flooded line is read in pieces, not a byte a wakeup.
  int MillisecondsUntilInput(std::int64_t now_ms);

 private:
  void Refill(std::int64_t now_ms);

  std::uint32_t bytes_per_second_ = 0;
  // Bytes that may be taken now; what builds up while the caller is quiet
  // is held to a tenth of a second's worth, so a paste goes at the line's
  // pace after its first few bytes.
  double credit_ = 0;
  double most_credit_ = 0;
  std::int64_t last_ms_ = -1;
};

}  // namespace nb

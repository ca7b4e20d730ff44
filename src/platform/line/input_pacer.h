// Takes a caller's input no faster than the line's rate. A modem line of
// 9600 bps brings at most 960 bytes a second; a caller's program that sends
// faster (a paste, a script, a flood of random bytes over telnet) then
// waits in the kernel's buffer instead of costing the node a core.
//
// What is paced is both what arrives and what it decodes to: bytes read
// from the wire pay for as many decoded bytes, and any beyond those wait
// for the rate like bytes of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nb {

class InputPacer {
 public:
  // The line's rate in bits a second: ten bits a byte, as a start bit, eight
  // data bits and a stop bit take. 0 takes input as fast as it comes.
  void SetRate(std::uint32_t baud);
  // The same in bytes a second, for a source that is no serial line.
  void SetBytesPerSecond(std::uint32_t bytes_per_second);
  // How many bytes may be taken at `now_ms` (a steady clock's milliseconds).
  std::size_t Allowance(std::int64_t now_ms);
  // `n` bytes were taken; more than the allowance leaves a debt.
  void Took(std::size_t n);
  // `n` bytes were read from the wire (and taken, as Took): they pay for as
  // many of the bytes they decode to, and no more.
  void TookFromWire(std::size_t n);
  // Whether one decoded byte may go on at `now_ms`: paid for by the wire,
  // or within the allowance.
  bool MayPass(std::int64_t now_ms);
  // One decoded byte went on.
  void Passed();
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
  // Decoded bytes the last read from the wire has paid for.
  std::size_t paid_ = 0;
};

}  // namespace nb

// Reads what the caller's terminal sends as keys. Terminals send the
// Backspace key as DEL (127), Enter as CR, CR LF or LF alone, and the
// arrow, editing and function keys as escape sequences of several bytes;
// the chat reads keys of one byte each, and only the printable ones, 8 and
// 13 do anything. So:
//   - DEL becomes 8, the backspace;
//   - CR is Enter, and so is LF alone; the LF (or NUL) right after a CR is
//     part of the same line end;
//   - a control sequence (ESC [ parameters, final byte 0x40..0x7E) or an
//     SS3 one (ESC O and a final byte) is one key: the arrows, Home and End
//     come out as edit keys, a cursor position report (ESC [ row ; col R)
//     is kept for the terminal's character-set question, and every other
//     one is dropped whole;
//   - ESC with no sequence after it is the Escape key (27), once no further
//     byte came within kEscapeTicks, or when a byte follows that starts no
//     sequence.
// A sequence never grows past kLongestSequence bytes: a longer one, or one
// that a control byte cuts off, or one left unfinished past the wait, is
// dropped, so a line of garbage cannot hold the caller's keys back.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace nb {

enum class EditKey : std::uint8_t { kNone, kUp, kDown, kRight, kLeft, kHome, kEnd };

// One key: a character, or an edit key (its character then 0).
struct CallerKey {
  std::uint8_t ch = 0;
  EditKey edit = EditKey::kNone;
};

class CallerKeys {
 public:
  // About 0.2 s: a terminal sends a key's sequence at once, and a caller
  // whose Escape key waits longer than that would notice.
  static constexpr std::uint32_t kEscapeTicks = 4;
  static constexpr std::size_t kLongestSequence = 16;

  // One byte from the caller's line, read at tick count `now`.
  void Feed(std::uint8_t byte, std::uint32_t now);
  // An unfinished sequence whose wait is over is given up (see above).
  void Expire(std::uint32_t now);
  // Whether a sequence waits for more bytes, and the tick count at which
  // it is given up.
  bool sequence_pending() const { return !sequence_.empty(); }
  std::uint32_t deadline_ticks() const { return last_byte_ + kEscapeTicks; }

  bool KeyReady() const { return !keys_.empty(); }
  // The next key; a zero key when none is ready.
  CallerKey TakeKey();
  // The column of the last cursor position report, once: 0 when none came
  // since the last call.
  int TakeReportedColumn();

 private:
  void Ground(std::uint8_t byte, std::uint32_t now);
  void Continue(std::uint8_t byte, std::uint32_t now);
  void Finish(char final_byte);
  void FinishControlSequence(const std::string& parameters, char final_byte);
  void Drop() { sequence_.clear(); }
  void PushChar(std::uint8_t ch) { keys_.push_back(CallerKey{ch, EditKey::kNone}); }
  void PushEdit(EditKey edit);

  std::string sequence_;  // from the ESC on
  std::uint32_t last_byte_ = 0;
  bool after_cr_ = false;
  int reported_column_ = 0;
  std::deque<CallerKey> keys_;
};

}  // namespace nb

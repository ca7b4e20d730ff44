// Turns the bytes a terminal sends for the sysop's keys into the keys a PC
// keyboard gives: ordinary bytes as typed, an extended key as 0 followed by
// its PC scan code.
//
// Recognised sequences, from xterm, vt220/rxvt, the Linux console and tmux
// (which sends the xterm forms):
//   F1..F4    ESC O P..S, ESC [ 11~..14~, ESC [ [ A..D (Linux)    -> 59..62
//   F5        ESC [ 15~, ESC [ [ E (Linux)                         -> 63
//   F6..F10   ESC [ 17~ 18~ 19~ 20~ 21~                            -> 64..68
//   F11, F12  ESC [ 23~, 24~                                       -> 133, 134
//   with xterm modifiers (ESC [ 1;2P, ESC [ 15;5~, ...) or rxvt's $ ^ @ ends:
//   Shift+F1..F10 -> 84..93, Ctrl -> 94..103, Alt -> 104..113
//   arrows ESC [ A..D or ESC O A..D -> 72 80 77 75; Home 71, End 79,
//   PgUp 73, PgDn 81, Ins 82, Del 83 (ESC [ 1~..8~, ESC [ H / F, ESC O H / F)
// The Backspace key's DEL (127) becomes the PC's 8.
//
// The console speaks UTF-8 (its screen is painted so): a character typed
// there arrives as its CP437 byte, and one CP437 lacks, or a byte that is
// no UTF-8, is dropped.
//
// Any other complete escape sequence (a control sequence with its final
// byte, an ESC O pair, a modifier the PC has no code for) is dropped
// whole. An unfinished one passes through as typed: when no further byte
// came within kEscapeTimeoutMs, or when a byte arrives that cannot continue
// it, so a lone ESC arrives as 27. A sequence too long for any key is
// dropped whole, however it ends.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace nb {

class KeyDecoder {
 public:
  static constexpr int kEscapeTimeoutMs = 50;

  // One byte from the terminal, read at now_ms (any monotonic clock).
  void Feed(std::uint8_t byte, std::int64_t now_ms);
  // Lets an unfinished sequence older than the timeout pass through.
  void Expire(std::int64_t now_ms);

  // True while an unfinished escape sequence waits for more bytes; it is
  // given up at deadline_ms().
  bool sequence_pending() const { return !sequence_.empty(); }
  std::int64_t deadline_ms() const { return started_ms_ + kEscapeTimeoutMs; }

  bool KeyReady() const { return !keys_.empty(); }
  // The next key byte; 0 when none is ready (check KeyReady).
  std::uint8_t TakeKey();
  // The next key byte, left in place; 0 when none is ready.
  std::uint8_t PeekKey() const { return keys_.empty() ? 0 : keys_.front(); }

 private:
  void Ground(std::uint8_t byte, std::int64_t now_ms);
  void Continue(std::uint8_t byte, std::int64_t now_ms);
  void Finish(std::uint8_t final_byte);
  void PassThrough();
  void Extended(int scan_code);
  // A byte of a UTF-8 character; the whole one becomes its CP437 key.
  void Utf8Byte(std::uint8_t byte);

  std::string sequence_;   // from the ESC on
  bool overlong_ = false;  // too long for a key: dropped when it ends
  std::int64_t started_ms_ = 0;
  std::deque<std::uint8_t> keys_;
  std::string utf8_;             // the bytes of a character not yet whole
  std::size_t utf8_length_ = 0;  // how many it has in all
};

}  // namespace nb

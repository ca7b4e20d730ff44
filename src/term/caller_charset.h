// The caller's character set. The chat speaks CP437, as the PC did; most
// callers today sit at terminals that speak UTF-8 and show its upper half
// as blanks or replacement marks. For such a caller the line is wrapped:
// bytes 128 to 255 go out as their Unicode glyphs, and what the caller
// types comes in as CP437 (a key outside it is dropped). Control bytes and
// escape sequences pass unchanged both ways.
//
// NBCHARSET chooses: "auto" (the default), which asks an ANSI caller's
// terminal where its cursor stands after a two-byte UTF-8 character, as
// BBSes do: one column on means UTF-8; two, or no answer within half a
// second, CP437. "cp437" and "utf8" force either without asking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace nb {

class Clock;

enum class CharsetChoice { kCp437, kUtf8, kAuto };
// NBCHARSET's value, in any letter case; unset or anything else is kAuto.
CharsetChoice CharsetChoiceOf(std::string_view setting);

class Utf8CallerLine : public CallerLine {
 public:
  explicit Utf8CallerLine(CallerLine& line) : line_(line) {}

  void Write(std::uint8_t byte) override;
  void WriteString(std::string_view bytes) override;
  bool Carrier() override { return line_.Carrier(); }
  bool HasInput() override;
  std::uint8_t Read() override;

 private:
  // Reads what has come until one character is whole; false when none is.
  bool DecodeOne();

  CallerLine& line_;
  std::string pending_;  // the bytes of a character not yet whole
  int decoded_ = -1;     // a whole character's CP437 byte, not yet read
};

// Asks the caller's terminal whether it speaks UTF-8 (see above). Bytes the
// caller typed meanwhile are kept in *typed, in order, for the session;
// *answered (when given) tells whether the terminal answered in time.
bool TerminalSpeaksUtf8(CallerLine& line, Clock& clock, std::string* typed,
                        bool* answered = nullptr);
// Whether the column a terminal reports after the question means UTF-8.
bool ColumnMeansUtf8(int column);

}  // namespace nb

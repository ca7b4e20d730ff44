// Stopping the program. Any unit, anywhere, ends the program by throwing
// StopProgram through StopWithError or StopNormally; the entry point
// catches it and runs the shutdown chain (shutdown_chain.h), and the
// process always exits 0.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>

namespace nb {

// Where an error stop happened: the source unit and the line, printed as
// two hexadecimal words ("Error Type 2 at 3A41:0057").
struct ErrorLocation {
  std::uint16_t unit = 0;
  std::uint16_t line = 0;
  friend bool operator==(const ErrorLocation&, const ErrorLocation&) = default;
};

// The code and location that the shutdown handlers look at. An error is
// pending when the location is set; an ordinary end sets only the code.
struct PendingError {
  int code = 0;
  bool located = false;
  ErrorLocation location;

  bool pending() const { return located; }
  void Clear() { *this = PendingError{}; }
};

// A 16-bit name of a source file (a hash of its base name) and its line.
ErrorLocation LocationOf(const std::source_location& where);

class StopProgram : public std::exception {
 public:
  explicit StopProgram(PendingError error) : error_(error) {}
  const PendingError& error() const { return error_; }
  const char* what() const noexcept override { return "program stop"; }

 private:
  PendingError error_;
};

// The codes of a stop that no unit chose: the library ran out of memory
// (the DOS code for it), or failed in some other way.
inline constexpr int kOutOfMemoryCode = 8;
inline constexpr int kInternalFaultCode = 217;

// The error a library exception stands for, located where it was caught,
// so that it ends the program through the shutdown chain like any stop.
PendingError ErrorOfException(const std::exception& failure,
                              std::source_location where = std::source_location::current());

// Ends the program with an error pending.
[[noreturn]] void StopWithError(int code,
                                std::source_location where = std::source_location::current());
// Ends the program normally (code 0, nothing pending).
[[noreturn]] void StopNormally();
// Stops with the code when a checked file operation failed (code != 0).
void CheckIo(int code, std::source_location where = std::source_location::current());

}  // namespace nb

/*
 * Turns the ways of stopping into one exception, StopProgram, which carries a PendingError.
 * CheckIo goes through StopWithError, which adds the caller's source position, while StopNormally
 * throws an empty error. ErrorOfException works the other way, turning a caught exception back
 * into a PendingError for the shutdown chain.
 */
#include "log/stop.h"

#include <new>
#include <stdexcept>
#include <string_view>

namespace nb {

ErrorLocation LocationOf(const std::source_location& where) {
  std::string_view file = where.file_name();
  // Only the base name is hashed, so the build directory does not matter, but two files with the
  // same base name share a unit.
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  // FNV-1a folded to 16 bits: stable across builds, so a reported location
  // names the same file every time.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) {
    hash = (hash ^ c) * 16777619u;
  }
  // The halves are combined by XOR: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C. The line keeps its
  // low 16 bits.
  return ErrorLocation{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
                       static_cast<std::uint16_t>(where.line())};
}

PendingError ErrorOfException(const std::exception& failure, std::source_location where) {
  // A stop keeps its own code and location; where serves only the other exceptions.
  if (const auto* stop = dynamic_cast<const StopProgram*>(&failure)) {
    return stop->error();
  }
  const bool memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
                      dynamic_cast<const std::length_error*>(&failure) != nullptr;
  return PendingError{memory ? kOutOfMemoryCode : kInternalFaultCode, true, LocationOf(where)};
}

void StopWithError(int code, std::source_location where) {
  throw StopProgram(PendingError{code, true, LocationOf(where)});
}

void StopNormally() {
  throw StopProgram(PendingError{});
}

void CheckIo(int code, std::source_location where) {
  if (code != 0) {
    StopWithError(code, where);
  }
}

}  // namespace nb

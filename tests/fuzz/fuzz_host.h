// What every fuzz target shares: a fake host whose stops are caught, and
// the split of one input into pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "log/stop.h"

namespace nb::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Runs fn; a program stop is a normal answer to bad input, anything else
// escapes to the fuzzer as a finding.
template <typename Fn>
void IgnoringStops(Fn fn) {
  try {
    fn();
  } catch (const StopProgram&) {
  }
}

// Cuts the input at the first NUL: the part before and the part after.
inline std::pair<std::string_view, std::string_view> SplitAtNul(std::string_view input) {
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) {
    return {input, std::string_view()};
  }
  return {input.substr(0, nul), input.substr(nul + 1)};
}

}  // namespace nb::fuzz

// The time the IRC unit works with: milliseconds on a steady clock from any
// origin, handed in by the caller as a value, so that tests run on a fake
// clock and nothing here reads one.
#pragma once

#include <chrono>

namespace nb::irc {

using Millis = std::chrono::milliseconds;

}  // namespace nb::irc

// The caller's side of the line for tests: what the caller is sent, and
// the keys the caller types.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace nb::test {

class CallerSide : public CallerLine {
 public:
  void Write(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  void WriteString(std::string_view bytes) override { sent.append(bytes); }
  bool Carrier() override { return true; }
  bool HasInput() override { return !keys.empty(); }
  std::uint8_t Read() override {
    const std::uint8_t key = keys.front();
    keys.pop_front();
    return key;
  }
  void Type(std::string_view text) { keys.insert(keys.end(), text.begin(), text.end()); }

  std::string sent;
  std::deque<std::uint8_t> keys;
};

}  // namespace nb::test

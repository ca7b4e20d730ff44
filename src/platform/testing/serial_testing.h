// A serial line for tests: bytes the far side sends (each with the line
// errors it arrives with), what the program sent, and the modem lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial_line.h"

namespace nb::test {

class ScriptedLine : public SerialLine {
 public:
  bool CanReceive() override { return !incoming.empty(); }
  std::uint8_t Receive() override {
    if (incoming.empty()) {
      return 0;
    }
    const auto [byte, errors] = incoming.front();
    incoming.pop_front();
    last_errors = errors;
    return byte;
  }
  std::uint8_t LastErrors() override { return last_errors; }
  bool Carrier() override { return carrier; }
  bool ClearToSend() override { return cts; }
  bool DataSetReady() override { return dsr; }
  void Write(std::uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    if (room_for > 0) {
      --room_for;
    }
  }
  bool ReadyToSend() override { return room && room_for != 0; }
  void SetLineParameters(std::uint32_t b, int p, int d, int s) override {
    baud = b;
    parity = p;
    data_bits = d;
    stop_bits = s;
  }
  void SetModemLines(bool d, bool r) override {
    dtr = d;
    rts = r;
  }

  // The far side sends.
  void Send(std::string_view bytes, std::uint8_t errors = 0) {
    for (char ch : bytes) {
      incoming.emplace_back(static_cast<std::uint8_t>(ch), errors);
    }
  }

  std::deque<std::pair<std::uint8_t, std::uint8_t>> incoming;
  std::uint8_t last_errors = 0;
  std::string sent;
  bool carrier = true;
  bool cts = true;
  bool dsr = true;
  bool room = true;   // the far side takes what is sent
  int room_for = -1;  // bytes it takes before it has no room; -1 for any
  bool dtr = false;
  bool rts = false;
  std::uint32_t baud = 0;
  int parity = 0, data_bits = 0, stop_bits = 0;
};

}  // namespace nb::test

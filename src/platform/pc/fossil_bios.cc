#include "platform/pc/fossil_bios.h"

#include "platform/pc/uart_registers.h"

namespace nb {
namespace {

using namespace uart;

constexpr std::uint8_t kTimedOut = 0x87;
constexpr std::uint32_t kRates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

}  // namespace

void FossilBios::Connect(int port, SerialLine* line) {
  if (port >= 0 && port < kPorts) {
    lines_[port] = line;
  }
}

std::uint8_t FossilBios::LineStatus(SerialLine& line, std::uint8_t errors) {
  return static_cast<std::uint8_t>(
      (line.ReadyToSend() ? kLsrHoldingEmpty | kLsrTransmitterEmpty : 0) |
      (line.CanReceive() ? kLsrDataReady : 0) | (errors & kLsrReceiveErrors));
}

std::uint8_t FossilBios::ModemStatus(SerialLine& line) {
  std::uint8_t status = kMsrDeltaCarrier;  // always set by FOSSIL drivers
  status |= line.ClearToSend() ? kMsrCts : 0;
  status |= line.DataSetReady() ? kMsrDsr : 0;
  status |= line.Carrier() ? kMsrCarrier : 0;
  return status;
}

FossilBios::Registers FossilBios::Int14(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) {
  ++calls_;
  SerialLine* line = dx < kPorts ? lines_[dx] : nullptr;
  if (line == nullptr) {
    return {kTimedOut, 0};
  }
  switch (ah) {
    case 0x00: {
      last_format_ = al;
      static constexpr int kParities[4] = {0, 1, 0, 2};  // none, odd, none, even
      line->SetLineParameters(kRates[al >> 5], kParities[(al >> 3) & 0x03], (al & 0x03) + 5,
                              (al & 0x04) ? 2 : 1);
      return {LineStatus(*line), ModemStatus(*line)};
    }
    case 0x01:
      // A line without room times out rather than wait for a caller
      // whose program stopped reading: the character is not sent.
      if (!line->Carrier() || !line->ReadyToSend()) {
        return {kTimedOut, al};
      }
      line->Write(al);
      return {LineStatus(*line), al};
    case 0x02: {
      if (!line->CanReceive()) {
        return {kTimedOut, 0};
      }
      const std::uint8_t ch = line->Receive();
      return {LineStatus(*line, line->LastErrors()), ch};
    }
    case 0x03:
      // What was sent goes on the wire as the program looks at the line.
      line->Flush();
      return {LineStatus(*line), ModemStatus(*line)};
    default:
      return {ah, al};
  }
}

}  // namespace nb

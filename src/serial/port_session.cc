#include "serial/port_session.h"

#include "log/local_writer.h"
#include "platform/pc/uart_registers.h"
#include "platform/platform.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr int kOpenPauseMs = 100;

}  // namespace

int VectorOfIrq(int irq) {
  if (irq >= 1 && irq <= 7) {
    return irq + 8;
  }
  if (irq >= 8 && irq <= 15) {
    return irq + 104;
  }
  return 0;
}

CallerLine* PortSession::Open(const PortSettings& settings) {
  const int com_index = settings.port_number - 1;
  if (com_index == 2 || com_index == 3) {
    driver_.UseDefaultTable();
  }
  PortOps& ops = layer_.ops();
  ops.PortSetDefaults(com_index, static_cast<std::uint16_t>(settings.base_address), settings.irq,
                      VectorOfIrq(settings.irq));
  if (line_ == nullptr) {
    std::string why;
    line_ = platform_.OpenSerialLine(settings.connection, static_cast<std::uint32_t>(settings.rate),
                                     &why);
    if (line_ == nullptr) {
      local_.WriteReport("NBLINE: " + why);
      return nullptr;
    }
  }
  driver_.ConnectLine(com_index, line_.get());
  ops.PortStart(&port_, com_index, static_cast<std::uint32_t>(settings.rate),
                settings.seven_even ? 2 : 0, settings.seven_even ? 7 : 8, 1, kBufferSize,
                kBufferSize, port_option::kDefaults);
  platform_.clock().PauseMs(kOpenPauseMs);
  if (layer_.status() != 0 || port_ == nullptr) {
    return nullptr;
  }
  driver_.FifoOn(port_);
  PortLayer::PortSetOptions(port_, port_option::kRestoreUart);
  // The caller stays connected for the BBS when the port closes.
  PortLayer::PortClearOptions(port_, port_option::kDropLinesOnRelease);
  layer_.PortHwFlowOn(port_, kFlowFull, kFlowResume, kFlowOptions);
  return this;
}

void PortSession::Close() {
  if (port_ == nullptr) {
    return;
  }
  driver_.FifoOff(port_);
  layer_.PortHwFlowOff(port_);
  layer_.PortDrain(port_, kDrainTicks);
  layer_.ops().PortRelease(&port_);
}

void PortSession::Write(std::uint8_t byte) {
  if (port_ != nullptr) {
    layer_.ops().PortWrite(port_, byte);
  }
}

void PortSession::WriteString(std::string_view bytes) {
  while (port_ != nullptr && !bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kMaxText);
    layer_.PortWriteString(port_, piece);
    bytes.remove_prefix(piece.size());
  }
}

bool PortSession::Carrier() {
  if (port_ == nullptr) {
    return false;
  }
  driver_.Poll();
  return (layer_.PortCarrierCheck(port_) & uart::kMsrCarrier) != 0;
}

bool PortSession::HasInput() {
  if (port_ == nullptr) {
    return false;
  }
  driver_.Poll();
  return layer_.ops().PortHasInput(port_);
}

std::uint8_t PortSession::Read() {
  std::uint8_t ch = 0;
  if (port_ != nullptr) {
    layer_.ops().PortRead(port_, &ch);
  }
  return ch;
}

}  // namespace nb

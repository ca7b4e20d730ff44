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
  // The PC's two interrupt controllers use separate vector ranges: IRQ 4 gives 0Ch, IRQ 8 gives
  // 70h.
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
  // The line is kept after Close, so the connection setting is read only when none is held yet.
  if (line_ == nullptr) {
    std::string why;
    line_ = platform_.OpenSerialLine(settings.connection, static_cast<std::uint32_t>(settings.rate),
                                     &why);
    if (line_ == nullptr) {
      local_.WriteReport("NBLINE: " + why);
      return nullptr;
    }
  }
  // Follows PortSetDefaults because the driver places the line by its current defaults.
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
  Drain();
  layer_.ops().PortRelease(&port_);
}

// The port's ring drains first, then what the line itself gathered. A
// caller who reads slowly gets everything within the drain's minute; one
// who takes nothing holds the end up by kStalledTicks only.
void PortSession::Drain() {
  // What the caller types now must not end the waits.
  platform_.HoldCallerInput(true);
  TickTimer whole;
  layer_.StartTickTimer(whole, kDrainTicks);
  drain_sent_ = line_->Sent();
  drain_queued_ = port_->outCount;
  layer_.StartTickTimer(stall_, kStalledTicks);
  port_->abortTest = [this] { return CallerStalled(); };
  layer_.wait = [this] { WaitForRoom(); };
  layer_.PortDrain(port_, kDrainTicks);
  while (layer_.status() == 0 && line_->Unsent() != 0 && !layer_.TickTimerExpired(whole) &&
         !CallerStalled()) {
    WaitForRoom();
  }
  layer_.wait = [] {};
  port_->abortTest = nullptr;
  platform_.HoldCallerInput(false);
}

bool PortSession::NoteProgress() {
  const std::uint64_t sent = line_->Sent();
  const std::uint16_t queued = port_->outCount;
  if (sent == drain_sent_ && queued == drain_queued_) {
    return false;
  }
  drain_sent_ = sent;
  drain_queued_ = queued;
  layer_.StartTickTimer(stall_, kStalledTicks);
  return true;
}

bool PortSession::CallerStalled() {
  NoteProgress();
  return layer_.TickTimerExpired(stall_);
}

void PortSession::WaitForRoom() {
  line_->Flush();
  if (NoteProgress() && line_->Unsent() == 0) {
    return;  // the line took it all: the port hands it more at once
  }
  platform_.WaitForEvent(kDrainWaitMs);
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
  // Polling first lets a carrier change on the line reach the modem status.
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

#include "serial/port_layer.h"

#include <new>

#include "log/shutdown_chain.h"
#include "platform/platform.h"
#include "util/calendar.h"

namespace nb {
namespace {

using namespace port_error;

constexpr std::uint8_t kCarrierChangeMask = 0xF0;

}  // namespace

PortLayer::PortLayer(Clock& clock) : clock_(clock) {
  FillDefaults();
}

// Before a driver fills a slot, calling it leaves 8905 and does nothing.
void PortLayer::FillDefaults() {
  auto missing = [this] { status_ = kNotProvided; };
  ops_.PortStart = [missing](PortRef*, int, std::uint32_t, int, int, int, std::uint32_t,
                             std::uint32_t, std::uint16_t) { missing(); };
  ops_.PortAttach = [missing](PortRef*, int, std::uint32_t, std::uint32_t) { missing(); };
  ops_.PortRelease = [missing](PortRef*) { missing(); };
  ops_.PortSetFormat = [missing](PortRef, std::uint32_t, int, int, int) { missing(); };
  ops_.PortGetFormat = [missing](PortRef, std::uint32_t*, int*, int*, int*, bool) { missing(); };
  ops_.PortSetLines = [missing](PortRef, bool, bool) { missing(); };
  ops_.PortGetLines = [missing](PortRef, bool*, bool*) { missing(); };
  ops_.PortRead = [missing](PortRef, std::uint8_t*) { missing(); };
  ops_.PortLookAhead = [missing](PortRef, std::uint8_t*, int) { missing(); };
  ops_.PortWrite = [missing](PortRef, std::uint8_t) { missing(); };
  ops_.PortKick = [missing](PortRef) { missing(); };
  ops_.PortHasInput = [missing](PortRef) {
    missing();
    return false;
  };
  ops_.PortHasRoom = [missing](PortRef) {
    missing();
    return false;
  };
  ops_.PortBreak = [missing](PortRef) { missing(); };
  ops_.PortEnableIrq = [missing](PortRef, bool) { missing(); };
  ops_.PortDisableIrq = [missing](PortRef, bool) { missing(); };
  ops_.PortSnapshot = [missing](PortRef, SavedState*) { missing(); };
  ops_.PortRestoreSnapshot = [missing](PortRef, const SavedState&) { missing(); };
  ops_.PortFail = nullptr;  // both drivers fill it
  ops_.PortLineState = [missing](PortRef) -> std::uint8_t {
    missing();
    return 0;
  };
  ops_.PortModemState = [missing](PortRef) -> std::uint8_t {
    missing();
    return 0;
  };
  ops_.PortSetHwFlow = [missing](PortRef, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
    missing();
  };
  ops_.PortHwFlowState = [missing](PortRef) {
    missing();
    return 0;
  };
  ops_.PortSetSwFlow = [missing](PortRef, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
    missing();
  };
  ops_.PortSwFlowState = [missing](PortRef) {
    missing();
    return 0;
  };
  ops_.PortSwFlowResume = [missing](PortRef, std::uint8_t, std::uint8_t, bool) { missing(); };
  ops_.PortCounts = [missing](PortRef, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                              std::uint32_t*) { missing(); };
  ops_.PortDiscard = [missing](PortRef, bool, bool) { missing(); };
  ops_.PortSetDefaults = [missing](int, std::uint16_t, int, int) { missing(); };
}

void PortLayer::Start(ShutdownChain& chain) {
  chain.Register(ShutdownHandler{
      .unit = "port layer",
      .style = ReportStyle::kNone,
      .before_report = nullptr,
      .after_report = [this] { ReleaseAll(); },
  });
}

void PortLayer::ReleaseAll() {
  for (int n = 1; n <= kSlots; ++n) {
    if (PortRef port = table_[n - 1]; port != nullptr && port->closeProc) {
      PortRef ref = port;
      port->closeProc(&ref);
      table_[n - 1] = nullptr;
    }
  }
}

int PortLayer::FreeSlot() const {
  for (int n = 1; n <= kSlots; ++n) {
    if (table_[n - 1] == nullptr) {
      return n;
    }
  }
  return 0;
}

void PortLayer::Fail(std::uint16_t code, PortRef port) {
  status_ = code;
  if (port != nullptr && port->errorHook) {
    port->errorHook(port->hookData, code, port);
  }
  if (port != nullptr && port->plainCodes) {
    status_ = status_ % kReported;
  }
}

void PortLayer::PortWriteString(PortRef port, std::string_view text) {
  status_ = 0;
  if (!(port->options & port_option::kNoRoomCheck) && text.size() > PortOutputRoom(port)) {
    ops_.PortFail(kReported + kBufferFull, port);
    return;
  }
  for (char ch : text) {
    ops_.PortWrite(port, static_cast<std::uint8_t>(ch));
    if (status_ != 0) {
      return;  // the rest of the text is lost
    }
  }
}

std::uint32_t PortLayer::PortOutputRoom(PortRef port) {
  std::uint32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
  ops_.PortCounts(port, &in_free, &out_free, &in_used, &out_used);
  return out_free;
}

void PortLayer::PortDrain(PortRef port, std::uint16_t ticks) {
  status_ = 0;
  TickTimer timer;
  StartTickTimer(timer, ticks);
  while (status_ == 0 && port->outCount != 0) {
    if (TickTimerExpired(timer)) {
      status_ = kTimeOut;
    } else if (port->abortTest && port->abortTest()) {
      status_ = kAborted;
    } else {
      idle();
    }
  }
  if (status_ == kTimeOut || status_ == kAborted) {
    ops_.PortFail(kReported + status_, port);
  }
}

void PortLayer::PortHwFlowOn(PortRef port, std::uint16_t full, std::uint16_t resume,
                             std::uint8_t bits) {
  ops_.PortSetHwFlow(port, true, full, resume, bits);
}

void PortLayer::PortHwFlowOff(PortRef port) {
  ops_.PortSetHwFlow(port, false, 0, 0, 0);
}

std::uint8_t PortLayer::PortModemStatusMasked(PortRef port, std::uint8_t mask) {
  bool held = hold_interrupts();
  const std::uint8_t status = ops_.PortModemState(port);
  port->msrShadow = status;
  restore_interrupts(held);
  held = hold_interrupts();
  port->msrShadow &= mask;
  restore_interrupts(held);
  return status;
}

std::uint8_t PortLayer::PortCarrierCheck(PortRef port) {
  return PortModemStatusMasked(port, kCarrierChangeMask);
}

void PortLayer::PortSetOptions(PortRef port, std::uint16_t bits) {
  port->options |= bits & ~port_option::kProtected;
}

void PortLayer::PortClearOptions(PortRef port, std::uint16_t bits) {
  port->options &= ~(bits & ~port_option::kProtected);
}

void PortLayer::StartTickTimer(TickTimer& timer, std::uint32_t ticks) {
  ticks = std::min(ticks, kTicksPerDay);
  timer.start = ClockTicks(clock_.Now());
  timer.expiry = timer.start + ticks;
}

bool PortLayer::TickTimerExpired(const TickTimer& timer) {
  const std::uint32_t now = ClockTicks(clock_.Now());
  if (now > timer.expiry) {
    return true;
  }
  if (now < timer.start) {
    // Midnight passed: the count started again from 0.
    return timer.expiry < now + kTicksPerDay;
  }
  return false;
}

bool PortLayer::AllocChecked(std::vector<std::uint8_t>& block, std::size_t size) {
  try {
    block.assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    block.clear();
    return false;
  }
}

void PortLayer::FreeAndClear(std::vector<std::uint8_t>& block) {
  block.clear();
  block.shrink_to_fit();
}

}  // namespace nb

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

// Sets the status directly, so unlike an error that goes through Fail it runs no error hook and
// ignores plainCodes.
void PortOps::NotProvided() {
  layer_->set_status(kNotProvided);
}

// The base's operations: what a slot no driver fills does.
void PortOps::PortStart(PortRef*, int, std::uint32_t, int, int, int, std::uint32_t, std::uint32_t,
                        std::uint16_t) {
  NotProvided();
}
void PortOps::PortAttach(PortRef*, int, std::uint32_t, std::uint32_t) {
  NotProvided();
}
void PortOps::PortRelease(PortRef*) {
  NotProvided();
}
void PortOps::PortSetFormat(PortRef, std::uint32_t, int, int, int) {
  NotProvided();
}
void PortOps::PortGetFormat(PortRef, std::uint32_t*, int*, int*, int*, bool) {
  NotProvided();
}
void PortOps::PortSetLines(PortRef, bool, bool) {
  NotProvided();
}
void PortOps::PortGetLines(PortRef, bool*, bool*) {
  NotProvided();
}
void PortOps::PortRead(PortRef, std::uint8_t*) {
  NotProvided();
}
void PortOps::PortLookAhead(PortRef, std::uint8_t*, int) {
  NotProvided();
}
void PortOps::PortWrite(PortRef, std::uint8_t) {
  NotProvided();
}
void PortOps::PortKick(PortRef) {
  NotProvided();
}
bool PortOps::PortHasInput(PortRef) {
  NotProvided();
  return false;
}
bool PortOps::PortHasRoom(PortRef) {
  NotProvided();
  return false;
}
void PortOps::PortBreak(PortRef) {
  NotProvided();
}
void PortOps::PortEnableIrq(PortRef, bool) {
  NotProvided();
}
void PortOps::PortDisableIrq(PortRef, bool) {
  NotProvided();
}
void PortOps::PortSnapshot(PortRef, SavedState*) {
  NotProvided();
}
void PortOps::PortRestoreSnapshot(PortRef, const SavedState&) {
  NotProvided();
}
// Unlike its neighbours this one does its work in the base: drivers report their errors through
// it, and Fail handles them.
void PortOps::PortFail(std::uint16_t code, PortRef port) {
  layer_->Fail(code, port);
}
std::uint8_t PortOps::PortLineState(PortRef) {
  NotProvided();
  return 0;
}
std::uint8_t PortOps::PortModemState(PortRef) {
  NotProvided();
  return 0;
}
void PortOps::PortSetHwFlow(PortRef, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
  NotProvided();
}
int PortOps::PortHwFlowState(PortRef) {
  NotProvided();
  return 0;
}
void PortOps::PortSetSwFlow(PortRef, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
  NotProvided();
}
int PortOps::PortSwFlowState(PortRef) {
  NotProvided();
  return 0;
}
void PortOps::PortSwFlowResume(PortRef, std::uint8_t, std::uint8_t, bool) {
  NotProvided();
}
void PortOps::PortCounts(PortRef, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*) {
  NotProvided();
}
void PortOps::PortDiscard(PortRef, bool, bool) {
  NotProvided();
}
void PortOps::PortSetDefaults(int, std::uint16_t, int, int) {
  NotProvided();
}

// Installs the base's operations first, so ops() can be called before a driver is there.
PortLayer::PortLayer(Clock& clock) : clock_(clock) {
  Use(defaults_);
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
    // Ports without a closeProc stay in the table. The others get a copy of the reference, which
    // closeProc may set to null.
    if (PortRef port = table_[n - 1]; port != nullptr && port->closeProc) {
      PortRef ref = port;
      port->closeProc(&ref);
      table_[n - 1] = nullptr;
    }
  }
}

// Slots count from 1, so 0 can mean a full table. Nothing is reserved: until Take fills the slot,
// a second call returns the same number.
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
  // Done last, so the hook still gets the full code: it sees kReported + kTimeOut, while kTimeOut
  // remains as the status.
  if (port != nullptr && port->plainCodes) {
    status_ = status_ % kReported;
  }
}

void PortLayer::PortWriteString(PortRef port, std::string_view text) {
  status_ = 0;
  if (!(port->options & port_option::kNoRoomCheck) && text.size() > PortOutputRoom(port)) {
    ops_->PortFail(kReported + kBufferFull, port);
    return;
  }
  // The whole text is queued before the transmitter's interrupt runs, as
  // on a PC whose processor fills the ring faster than the chip empties
  // it: one interrupt then sends the run, instead of one for each byte.
  const bool held = hold_interrupts();
  for (char ch : text) {
    ops_->PortWrite(port, static_cast<std::uint8_t>(ch));
    if (status_ != 0) {
      break;  // the rest of the text is lost
    }
  }
  restore_interrupts(held);
}

std::uint32_t PortLayer::PortOutputRoom(PortRef port) {
  std::uint32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
  ops_->PortCounts(port, &in_free, &out_free, &in_used, &out_used);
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
      if (port->outCount != 0) {
        wait();
      }
    }
  }
  if (status_ == kTimeOut || status_ == kAborted) {
    ops_->PortFail(kReported + status_, port);
  }
}

void PortLayer::PortHwFlowOn(PortRef port, std::uint16_t full, std::uint16_t resume,
                             std::uint8_t bits) {
  ops_->PortSetHwFlow(port, true, full, resume, bits);
}

void PortLayer::PortHwFlowOff(PortRef port) {
  ops_->PortSetHwFlow(port, false, 0, 0, 0);
}

std::uint8_t PortLayer::PortModemStatusMasked(PortRef port, std::uint8_t mask) {
  bool held = hold_interrupts();
  const std::uint8_t status = ops_->PortModemState(port);
  port->msrShadow = status;
  restore_interrupts(held);
  held = hold_interrupts();
  // Only the shadow loses the masked bits; the caller gets the full status. In PortCarrierCheck a
  // status of B8h is returned whole and kept as B0h.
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
  timer.start = clock_.Ticks();
  // May lie past the end of the day and is not wrapped; TickTimerExpired relies on that.
  timer.expiry = timer.start + ticks;
}

// Expiry needs a reading past the last tick: start 1000 with 5 ticks expires at 1006. A timer of
// 300 ticks started 100 before midnight has expiry kTicksPerDay + 200, so it expires when the new
// day's count reads 201.
bool PortLayer::TickTimerExpired(const TickTimer& timer) {
  const std::uint32_t now = clock_.Ticks();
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
  // Clearing alone would keep the capacity; shrink_to_fit asks for the memory to be given back.
  block.clear();
  block.shrink_to_fit();
}

}  // namespace nb

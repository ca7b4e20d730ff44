#include "serial/fossil/fossil_driver.h"

#include <memory>

#include "platform/pc/uart_registers.h"

namespace nb {
namespace {

using namespace port_error;

constexpr std::uint8_t kSetFormat = 0x00, kSend = 0x01, kReceive = 0x02, kStatus = 0x03;
// A call has failed only when all three bits are set. One alone can be ordinary line status, such
// as 01h for data ready.
constexpr std::uint8_t kFailed = 0x07;
constexpr int kFossilPorts = 4;
constexpr std::uint16_t kUnlimited = 65535;

}  // namespace

// Packs the rate code into bits 5 to 7, the parity code into bits 3 and 4, the stop bits into bit
// 2 and the data bits into bits 0 and 1. 2400 baud, no parity, 8 data bits and 1 stop bit give 5 *
// 32 + 0 + 0 + 3 = A3h. A result of 0 is also a real format (110 baud, no parity, 5 data bits, 1
// stop bit), so only *status tells a refusal.
std::uint8_t FossilDriver::FormatByte(std::uint32_t baud, int parity, int data_bits, int stop_bits,
                                      std::uint16_t* status) {
  static constexpr std::uint32_t kRates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
  int rate = -1;
  for (int code = 0; code < 8; ++code) {
    rate = kRates[code] == baud ? code : rate;
  }
  if (rate < 0) {
    *status = kBadRate;
    return 0;
  }
  const int parity_code = parity == 0 ? 0 : parity == 1 ? 1 : parity == 2 ? 3 : -1;
  if (parity_code < 0) {
    *status = kBadParity;
    return 0;
  }
  *status = 0;
  return static_cast<std::uint8_t>(rate * 32 + parity_code * 8 + (stop_bits - 1) * 4 +
                                   (data_bits - 5));
}

void FossilDriver::Install(PortLayer& layer) {
  layer.Use(*this);
}

// Opening and closing: a port is a record and a table slot; the FOSSIL
// driver keeps the port itself open.

void FossilDriver::PortStart(PortRef* ref, int com_index, std::uint32_t baud, int parity,
                             int data_bits, int stop_bits, std::uint32_t, std::uint32_t,
                             std::uint16_t) {
  layer().set_status(0);
  Attach(ref, com_index);
  if (layer().status() != 0) {
    return;
  }
  PortSetFormat(*ref, baud, parity, data_bits, stop_bits);
  // A refused format undoes Attach. The slot is emptied first, because its number is read from the
  // record that is then deleted.
  if (layer().status() != 0) {
    layer().Empty((*ref)->tableSlot);
    delete *ref;
    *ref = nullptr;
  }
}

void FossilDriver::PortAttach(PortRef* ref, int com_index, std::uint32_t, std::uint32_t) {
  Attach(ref, com_index);
}

// A null reference is accepted, so a second release through the same variable only clears the
// status.
void FossilDriver::PortRelease(PortRef* ref) {
  layer().set_status(0);
  if (*ref != nullptr) {
    layer().Empty((*ref)->tableSlot);
    delete *ref;
    *ref = nullptr;
  }
}

void FossilDriver::PortGetFormat(PortRef port, std::uint32_t* baud, int* parity, int* data_bits,
                                 int* stop_bits, bool from_hardware) {
  layer().set_status(0);
  // None of the int 14h calls used here reads the format back, so the caller gets fixed values
  // along with the error.
  if (from_hardware) {
    *baud = 0;
    *parity = 0;
    *data_bits = 5;
    *stop_bits = 1;
    Unsupported(port);
    return;
  }
  *baud = port->baud;
  *parity = port->parity;
  *data_bits = port->dataBits;
  *stop_bits = port->stopBits;
}

void FossilDriver::PortSetLines(PortRef port, bool, bool) {
  Unsupported(port);
}

void FossilDriver::PortGetLines(PortRef port, bool* dtr, bool* rts) {
  *dtr = false;
  *rts = false;
  Unsupported(port);
}

// Characters, one int 14h call each.

void FossilDriver::PortRead(PortRef port, std::uint8_t* ch) {
  layer().set_status(0);
  const FossilBios::Registers r = bios_.Int14(kReceive, 0, port->comIndex);
  // The 255 stored on failure can also be a real character, so callers must go by the status.
  if ((r.ah & kFailed) == kFailed) {
    *ch = 255;
    PortFail(kReported + kTimeOut, port);
    return;
  }
  *ch = r.al;
  port->lsrShadow = r.ah;
  if (r.ah & uart::kLsrReceiveErrors) {
    PortFail(kReported + kDamaged, port);  // delivered all the same
  }
}

void FossilDriver::PortWrite(PortRef port, std::uint8_t ch) {
  layer().set_status(0);
  const FossilBios::Registers r = bios_.Int14(kSend, ch, port->comIndex);
  if ((r.ah & kFailed) == kFailed) {
    PortFail(kReported + kNotSent, port);
  } else {
    port->lsrShadow = r.ah;
  }
}

// Each question costs a status call, which also renews both shadows; the port layer's status stays
// as it was.
bool FossilDriver::PortHasInput(PortRef port) {
  return (Status(port).ah & uart::kLsrDataReady) != 0;
}

bool FossilDriver::PortHasRoom(PortRef port) {
  return (Status(port).ah & uart::kLsrTransmitterEmpty) != 0;
}

void FossilDriver::PortBreak(PortRef port) {
  Unsupported(port);
}

// The FOSSIL driver owns the interrupt and the chip: nothing to take over
// or put back.
void FossilDriver::PortEnableIrq(PortRef, bool) {}
void FossilDriver::PortDisableIrq(PortRef, bool) {}
void FossilDriver::PortSnapshot(PortRef, SavedState*) {}
void FossilDriver::PortRestoreSnapshot(PortRef, const SavedState&) {}

std::uint8_t FossilDriver::PortLineState(PortRef port) {
  return Status(port).ah;
}

std::uint8_t FossilDriver::PortModemState(PortRef port) {
  return Status(port).al;
}

// Flow control is the FOSSIL driver's own business.

void FossilDriver::PortSetHwFlow(PortRef port, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
  Unsupported(port);
}

int FossilDriver::PortHwFlowState(PortRef port) {
  Unsupported(port);
  return 0;
}

void FossilDriver::PortSetSwFlow(PortRef port, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
  Unsupported(port);
}

int FossilDriver::PortSwFlowState(PortRef port) {
  Unsupported(port);
  return 0;
}

void FossilDriver::PortSwFlowResume(PortRef port, std::uint8_t, std::uint8_t, bool) {
  Unsupported(port);
}

// No rings here: the counts say there is always room and nothing queued.
void FossilDriver::PortCounts(PortRef, std::uint32_t* in_free, std::uint32_t* out_free,
                              std::uint32_t* in_used, std::uint32_t* out_used) {
  *in_free = kUnlimited;
  *out_free = kUnlimited;
  *in_used = 0;
  *out_used = 0;
}

// The base's version would set kNotProvided; this empty one leaves the status as it was.
void FossilDriver::PortDiscard(PortRef, bool, bool) {}
void FossilDriver::PortSetDefaults(int, std::uint16_t, int, int) {}

void FossilDriver::Attach(PortRef* ref, int com_index) {
  layer().set_status(0);
  *ref = nullptr;
  // Tested before anything is made, so a bad index takes no slot and causes no int 14h call. There
  // is no record yet that could hold an error hook, so the status is set directly and not through
  // PortFail.
  if (com_index >= kFossilPorts || com_index < 0) {
    layer().set_status(kBadPort);
    return;
  }
  const int slot = layer().FreeSlot();
  if (slot == 0) {
    layer().set_status(kNoSlot);
    return;
  }
  auto port = std::make_unique<PortRecord>();
  port->comIndex = static_cast<std::uint8_t>(com_index);
  port->tableSlot = static_cast<std::uint8_t>(slot);
  port->inSize = kUnlimited;
  port->outSize = kUnlimited;
  port->buffered = false;
  port->txIdle = true;
  // Lets PortLayer::ReleaseAll close the port without knowing its driver. The lambda holds this,
  // so the driver must outlive the record.
  port->closeProc = [this](PortRef* p) { PortRelease(p); };
  *ref = port.release();
  layer().Take(slot, *ref);
}

void FossilDriver::PortSetFormat(PortRef port, std::uint32_t baud, int parity, int data_bits,
                                 int stop_bits) {
  layer().set_status(0);
  std::uint16_t refused = 0;
  const std::uint8_t format = FormatByte(baud, parity, data_bits, stop_bits, &refused);
  // Returning before the call leaves the earlier format in force, both in the BIOS and in the
  // record.
  if (refused != 0) {
    PortFail(refused, port);
    return;
  }
  const FossilBios::Registers r = bios_.Int14(kSetFormat, format, port->comIndex & 7);
  port->lsrShadow = r.ah;
  port->msrShadow = r.al;
  port->lcrShadow = 0;
  port->mcrShadow = 0;
  port->baud = baud;
  port->parity = static_cast<std::uint8_t>(parity);
  port->dataBits = static_cast<std::uint8_t>(data_bits);
  port->stopBits = static_cast<std::uint8_t>(stop_bits);
}

void FossilDriver::Unsupported(PortRef port) {
  PortFail(kReported + kNotSupported, port);
}

FossilBios::Registers FossilDriver::Status(PortRef port) {
  const FossilBios::Registers r = bios_.Int14(kStatus, 0, port->comIndex);
  port->msrShadow = r.al;
  port->lsrShadow = r.ah;
  return r;
}

}  // namespace nb

#include "serial/fossil/fossil_driver.h"

#include <memory>

namespace nb {
namespace {

using namespace port_error;

constexpr std::uint8_t kSetFormat = 0x00, kSend = 0x01, kReceive = 0x02, kStatus = 0x03;
constexpr std::uint8_t kFailed = 0x07;
constexpr int kFossilPorts = 4;
constexpr std::uint16_t kUnlimited = 65535;

}  // namespace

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
  layer_ = &layer;
  PortOps& ops = layer.ops();
  ops.PortStart = [this](PortRef* ref, int com, std::uint32_t baud, int parity, int data, int stop,
                         std::uint32_t, std::uint32_t, std::uint16_t) {
    layer_->set_status(0);
    PortAttach(ref, com);
    if (layer_->status() != 0) {
      return;
    }
    PortSetFormat(*ref, baud, parity, data, stop);
    if (layer_->status() != 0) {
      layer_->Empty((*ref)->tableSlot);
      delete *ref;
      *ref = nullptr;
    }
  };
  ops.PortAttach = [this](PortRef* ref, int com, std::uint32_t, std::uint32_t) {
    PortAttach(ref, com);
  };
  ops.PortRelease = [this](PortRef* ref) {
    layer_->set_status(0);
    if (*ref != nullptr) {
      layer_->Empty((*ref)->tableSlot);
      delete *ref;
      *ref = nullptr;
    }
  };
  ops.PortSetFormat = [this](PortRef port, std::uint32_t baud, int parity, int data, int stop) {
    PortSetFormat(port, baud, parity, data, stop);
  };
  ops.PortGetFormat = [this](PortRef port, std::uint32_t* baud, int* parity, int* data, int* stop,
                             bool from_hardware) {
    layer_->set_status(0);
    if (from_hardware) {
      *baud = 0;
      *parity = 0;
      *data = 5;
      *stop = 1;
      Unsupported(port);
      return;
    }
    *baud = port->baud;
    *parity = port->parity;
    *data = port->dataBits;
    *stop = port->stopBits;
  };
  ops.PortSetLines = [this](PortRef port, bool, bool) { Unsupported(port); };
  ops.PortGetLines = [this](PortRef port, bool* dtr, bool* rts) {
    *dtr = false;
    *rts = false;
    Unsupported(port);
  };
  ops.PortRead = [this](PortRef port, std::uint8_t* ch) {
    layer_->set_status(0);
    const FossilBios::Registers r = bios_.Int14(kReceive, 0, port->comIndex);
    if ((r.ah & kFailed) == kFailed) {
      *ch = 255;
      layer_->ops().PortFail(kReported + kTimeOut, port);
      return;
    }
    *ch = r.al;
    port->lsrShadow = r.ah;
    if (r.ah & 0x0E) {
      layer_->ops().PortFail(kReported + kDamaged, port);  // delivered all the same
    }
  };
  ops.PortWrite = [this](PortRef port, std::uint8_t ch) {
    layer_->set_status(0);
    const FossilBios::Registers r = bios_.Int14(kSend, ch, port->comIndex);
    if ((r.ah & kFailed) == kFailed) {
      layer_->ops().PortFail(kReported + kNotSent, port);
    } else {
      port->lsrShadow = r.ah;
    }
  };
  ops.PortHasInput = [this](PortRef port) { return (Status(port).ah & 0x01) != 0; };
  ops.PortHasRoom = [this](PortRef port) { return (Status(port).ah & 0x40) != 0; };
  ops.PortBreak = [this](PortRef port) { Unsupported(port); };
  ops.PortEnableIrq = [](PortRef, bool) {};
  ops.PortDisableIrq = [](PortRef, bool) {};
  ops.PortSnapshot = [](PortRef, SavedState*) {};
  ops.PortRestoreSnapshot = [](PortRef, const SavedState&) {};
  ops.PortFail = [this](std::uint16_t code, PortRef port) { layer_->Fail(code, port); };
  ops.PortLineState = [this](PortRef port) { return Status(port).ah; };
  ops.PortModemState = [this](PortRef port) { return Status(port).al; };
  ops.PortSetHwFlow = [this](PortRef port, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
    Unsupported(port);
  };
  ops.PortHwFlowState = [this](PortRef port) {
    Unsupported(port);
    return 0;
  };
  ops.PortSetSwFlow = [this](PortRef port, bool, std::uint16_t, std::uint16_t, std::uint8_t) {
    Unsupported(port);
  };
  ops.PortSwFlowState = [this](PortRef port) {
    Unsupported(port);
    return 0;
  };
  ops.PortSwFlowResume = [this](PortRef port, std::uint8_t, std::uint8_t, bool) {
    Unsupported(port);
  };
  ops.PortCounts = [](PortRef, std::uint32_t* in_free, std::uint32_t* out_free,
                      std::uint32_t* in_used, std::uint32_t* out_used) {
    *in_free = kUnlimited;
    *out_free = kUnlimited;
    *in_used = 0;
    *out_used = 0;
  };
  ops.PortDiscard = [](PortRef, bool, bool) {};
  ops.PortSetDefaults = [](int, std::uint16_t, int, int) {};
}

void FossilDriver::PortAttach(PortRef* ref, int com_index) {
  layer_->set_status(0);
  *ref = nullptr;
  if (com_index >= kFossilPorts || com_index < 0) {
    layer_->set_status(kBadPort);
    return;
  }
  const int slot = layer_->FreeSlot();
  if (slot == 0) {
    layer_->set_status(kNoSlot);
    return;
  }
  auto port = std::make_unique<PortRecord>();
  port->comIndex = static_cast<std::uint8_t>(com_index);
  port->tableSlot = static_cast<std::uint8_t>(slot);
  port->inSize = kUnlimited;
  port->outSize = kUnlimited;
  port->buffered = false;
  port->txIdle = true;
  port->closeProc = [this](PortRef* p) { layer_->ops().PortRelease(p); };
  *ref = port.release();
  layer_->Take(slot, *ref);
}

void FossilDriver::PortSetFormat(PortRef port, std::uint32_t baud, int parity, int data_bits,
                                 int stop_bits) {
  layer_->set_status(0);
  std::uint16_t refused = 0;
  const std::uint8_t format = FormatByte(baud, parity, data_bits, stop_bits, &refused);
  if (refused != 0) {
    layer_->ops().PortFail(refused, port);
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
  layer_->ops().PortFail(kReported + kNotSupported, port);
}

FossilBios::Registers FossilDriver::Status(PortRef port) {
  const FossilBios::Registers r = bios_.Int14(kStatus, 0, port->comIndex);
  port->msrShadow = r.al;
  port->lsrShadow = r.ah;
  return r;
}

}  // namespace nb

#include "serial/uart/uart_driver.h"

#include <memory>

#include "platform/pc/uart_registers.h"

namespace nb {
namespace {

using namespace port_error;

using namespace uart;
using namespace pic;

// Received data, line status and modem status interrupts; with transmit.
constexpr std::uint8_t kIerNoTransmit = kIerReceived | kIerLineStatus | kIerModemStatus;

// Reads of the line status before WaitForLineStatus gives up. It reports no timeout, so its
// callers carry on with their next register write either way.
constexpr int kMostWaitReads = 30000;

// The place after `at` in a ring, without the division a modulo costs on
// every character.
std::size_t NextInRing(std::size_t at, const std::vector<std::uint8_t>& ring) {
  return at + 1 == ring.size() ? 0 : at + 1;
}

// Builds the line control byte from three independent fields. Parity 2 with 7 data bits and 1 stop
// bit gives 18h | 02h | 00h = 1Ah. PortGetFormat does the reverse, so the parity codes here and in
// its switch must stay in step.
std::uint8_t LineControlOf(int parity, int data_bits, int stop_bits) {
  // None, then odd, even, mark and space.
  static constexpr std::uint8_t kParity[5] = {0x00, kLcrParityOn, kLcrParityOn | kLcrEvenParity,
                                              kLcrParityOn | kLcrStickParity,
                                              kLcrParityOn | kLcrEvenParity | kLcrStickParity};
  // Values out of range do not fail: an unknown parity becomes none, an unknown word length
  // becomes 8 bits, and any stop count but 2 becomes one stop bit.
  const std::uint8_t p = parity >= 0 && parity <= 4 ? kParity[parity] : 0x00;
  const std::uint8_t d = data_bits >= 5 && data_bits <= 8 ? data_bits - 5 : kLcrWordLength;
  const std::uint8_t s = stop_bits == 2 ? kLcrTwoStopBits : 0x00;
  return p | d | s;
}

// The vector of an IRQ line: 08h to 0Fh on the master, 70h to 77h on the
// slave.
int VectorOfIrq(int irq) {
  // IRQ 4 gives 12, which is 0Ch; IRQ 10 gives 114, which is 72h. PortSetDefaults holds the
  // inverse of this sum.
  return irq < 8 ? irq + 8 : irq + 104;
}

// The interrupt vector that was installed before, as bytes 8 to 11 of the
// saved block hold it.
FarPointer SavedVector(const SavedState& block) {
  // The lowest byte comes first: bytes 34h, 12h, 00h, F0h give F0001234h. SaveUartState writes
  // them in the same order.
  FarPointer vector = 0;
  for (int i = 0; i < 4; ++i) {
    vector |= static_cast<FarPointer>(block[8 + i]) << (8 * i);
  }
  return vector;
}

}  // namespace

// The table rows are base address, IRQ and vector, with the vector being the IRQ plus 8. Rows 2
// and 3 are only a starting point, as ApplyAddressMode may replace them.
UartDriver::UartDriver(PcMachine& machine, UartVariant variant)
    : machine_(machine),
      variant_(variant),
      defaults_{{{0x3F8, 4, 0x0C},
                 {0x2F8, 3, 0x0B},
                 {0x3E8, 4, 0x0C},
                 {0x2E8, 3, 0x0B},
                 {0x4220, 3, 0x0B},
                 {0x4228, 3, 0x0B},
                 {0x5220, 3, 0x0B},
                 {0x5228, 3, 0x0B}}} {
  // One handler is registered for each entry, and its number k is captured by value so that
  // PortIsr knows which entry fired. The handlers also capture this object's address, so the
  // driver must stay in place for as long as the machine can call them.
  for (int k = 1; k <= kEntries; ++k) {
    entries_[k - 1].pointer = machine_.RegisterHandler([this, k] { PortIsr(k); });
  }
}

// The layer receives callbacks bound to this object, so the driver has to outlive their use. The
// value that Hold returns must be handed back to the matching Restore.
void UartDriver::Install(PortLayer& layer) {
  layer.Use(*this);
  layer.hold_interrupts = [this] { return Hold(); };
  layer.restore_interrupts = [this](bool held) { Restore(held); };
  layer.idle = [this] { machine_.Service(); };
}

void UartDriver::ConnectLine(int com_index, SerialLine* line) {
  // The address mode has to be settled before the table is read, as it can change the base and IRQ
  // of ports 2 and 3. PortAttach does the same, so line and port meet at one address.
  ApplyAddressMode(com_index);
  const DefaultPort& port = default_port(com_index);
  machine_.InstallUart(port.base, port.irq, variant_, line);
}

// Chip classification.

int UartDriver::UartType(std::uint16_t base, bool test_presence) {
  if (test_presence) {
    // Bits that read as zero on every chip.
    if ((machine_.In(base + kInterruptEnable) & ~kIerAll) != 0 ||
        (machine_.In(base + kInterruptId) & kIirAlwaysZero) != 0 ||
        (machine_.In(base + kModemControl) & ~kMcrWritable) != 0) {
      return kNoUart;
    }
    // Second presence check: the interrupt enable register must accept a zero and read it back.
    // The old value is put back before the result is judged, so a failed test leaves it as it was.
    const std::uint8_t saved = machine_.In(base + kInterruptEnable);
    machine_.Out(base + kInterruptEnable, 0);
    const bool cleared = machine_.In(base + kInterruptEnable) == 0;
    machine_.Out(base + kInterruptEnable, saved);
    if (!cleared) {
      return kNoUart;
    }
  }
  // A value that does not read back means there is no scratch register, which marks the 8250B. The
  // later chips keep it, so their old scratch value is written back.
  const std::uint8_t scratch = machine_.In(base + kScratch);
  constexpr std::uint8_t kProbe = 0xF0;
  machine_.Out(base + kScratch, kProbe);
  if (machine_.In(base + kScratch) != kProbe) {
    return k8250B;
  }
  machine_.Out(base + kScratch, scratch);
  // The top bits of the interrupt identification register show whether a FIFO is working. They are
  // read before and after the FIFO is switched on: the second reading gives the type, the first
  // tells whether to switch it off again. A FIFO that was on therefore stays on.
  const std::uint8_t before = machine_.In(base + kInterruptId);
  machine_.Out(base + kFifoControl, kFcrTrigger14 | kFcrEnable);
  const std::uint8_t after = machine_.In(base + kInterruptId);
  if ((before & kIirFifoBits) != kIirFifoWorking) {
    machine_.Out(base + kFifoControl, 0x00);
    machine_.Out(base + kFifoControl, 0x00);
  }
  switch (after & kIirFifoBits) {
    case 0x00:
      return k16450;
    case kIirFifoWorking:
      return k16550A;
    default:
      return k16550;  // 10, and the pattern 01 no such chip gives
  }
}

// Rounds the level down to a trigger the chip offers: 10 becomes 8, and 3 becomes 1. The zero
// written first switches the FIFO off, which also empties it, so bytes still inside are lost.
void UartDriver::SetFifo(std::uint16_t base, bool on, int level) {
  machine_.Out(base + kFifoControl, 0x00);
  std::uint8_t trigger = 0x00;
  if (on) {
    trigger = kFcrEnable | (level >= 14  ? kFcrTrigger14
                            : level >= 8 ? kFcrTrigger8
                            : level >= 4 ? kFcrTrigger4
                                         : kFcrTrigger1);
  }
  machine_.Out(base + kFifoControl, trigger);
}

void UartDriver::FifoOn(PortRef port) {
  // Only the 16550A gets its FIFO switched; on other types the call does nothing and sets no
  // status.
  if (UartType(port->base, false) == k16550A) {
    SetFifo(port->base, true, 8);
  }
}

void UartDriver::FifoOff(PortRef port) {
  if (UartType(port->base, false) == k16550A) {
    SetFifo(port->base, false, 0);
  }
}

// Layout of the block: 1 interrupt enable, 2 modem control, 3 line control, 4 and 5 the divisor, 6
// interrupt identification (16550A only), 8 to 11 the vector. RestoreUartState and SavedVector
// rely on these positions.
void UartDriver::SaveUartState(std::uint16_t base, SavedState& block) {
  block[1] = machine_.In(base + kInterruptEnable);
  block[2] = machine_.In(base + kModemControl);
  block[3] = machine_.In(base + kLineControl);
  // While the divisor latch bit is set, the data and interrupt enable addresses reach the divisor
  // instead. Interrupts are held meanwhile, because the handler would otherwise read divisor bytes
  // as received data.
  const bool held = Hold();
  machine_.Out(base + kLineControl, block[3] | kLcrDivisorLatch);
  block[4] = machine_.In(base + kData);
  block[5] = machine_.In(base + kInterruptEnable);
  machine_.Out(base + kLineControl, block[3]);
  Restore(held);
  // UartType leaves the FIFO on or off as it found it, so the identification byte read next still
  // shows the earlier state.
  if (UartType(base, false) == k16550A) {
    block[6] = machine_.In(base + kInterruptId);
  }
  // The vector number is found by looking the base up in the table. A base that is not listed
  // leaves bytes 8 to 11 untouched.
  for (int c = 0; c < kComPorts; ++c) {
    if (defaults_[c].base == base) {
      const FarPointer vector = machine_.GetVector(defaults_[c].vector);
      for (int i = 0; i < 4; ++i) {
        block[8 + i] = static_cast<std::uint8_t>(vector >> (8 * i));
      }
      break;
    }
  }
}

void UartDriver::RestoreUartState(std::uint16_t base, const SavedState& block) {
  machine_.Out(base + kInterruptEnable, block[1]);
  machine_.Out(base + kModemControl, block[2]);
  const bool held = Hold();
  machine_.Out(base + kLineControl, block[3] | kLcrDivisorLatch);
  machine_.Out(base + kData, block[4]);
  machine_.Out(base + kInterruptEnable, block[5]);
  machine_.Out(base + kLineControl, block[3]);
  Restore(held);
  if (UartType(base, false) == k16550A) {
    // The saved byte shows that the FIFO was on but not its trigger level, so it comes back with
    // level 8.
    if ((block[6] & kIirFifoBits) == kIirFifoWorking) {
      SetFifo(base, true, 8);
    } else {
      SetFifo(base, false, 0);
    }
  }
  const FarPointer vector = SavedVector(block);
  for (int c = 0; c < kComPorts; ++c) {
    if (defaults_[c].base == base) {
      machine_.SetVector(defaults_[c].vector, vector);
    }
  }
}

void UartDriver::PortSnapshot(PortRef port, SavedState* block) {
  SaveUartState(port->base, *block);
}

void UartDriver::PortRestoreSnapshot(PortRef port, const SavedState& block) {
  RestoreUartState(port->base, block);
  // Whatever the chip had pending is read away.
  port->lsrShadow = In(port, kLineStatus);
  port->msrShadow = In(port, kModemStatus);
  In(port, kData);
  In(port, kInterruptId);
}

// Passes only if the ROM model byte is at most FCh, the configuration call succeeds and the
// submodel's top bit is clear. A model below FCh then passes with any such submodel, while FCh
// needs more than 3: FCh with 4 passes, FCh with 3 does not.
bool UartDriver::MachineModelTest() {
  if (machine_.RomModelByte() > 0xFC) {
    return false;
  }
  std::uint8_t model = 0;
  std::uint8_t submodel = 0;
  if (!machine_.SystemConfiguration(&model, &submodel) || (submodel & 0x80)) {
    return false;
  }
  return model < 0xFC || (model == 0xFC && submodel > 3);
}

// Touches rows 2 and 3 alone. Mode 0 forces the 3220h and 3228h addresses, mode 1 the 3E8h and
// 2E8h ones, and mode 2 lets MachineModelTest choose. Any other mode keeps the table, which is how
// values set through PortSetDefaults survive.
void UartDriver::ApplyAddressMode(int com_index) {
  if (com_index != 2 && com_index != 3) {
    return;
  }
  bool set_a = false;
  switch (com_address_mode_) {
    case 0:
      set_a = true;
      break;
    case 1:
      set_a = false;
      break;
    case 2:
      set_a = MachineModelTest();
      break;
    default:
      return;  // the table as it stands
  }
  if (set_a) {
    defaults_[com_index] =
        com_index == 2 ? DefaultPort{0x3220, 3, 0x0B} : DefaultPort{0x3228, 3, 0x0B};
  } else {
    defaults_[com_index] =
        com_index == 2 ? DefaultPort{0x3E8, 4, 0x0C} : DefaultPort{0x2E8, 3, 0x0B};
  }
}

// Opening and closing.

void UartDriver::PortAttach(PortRef* ref, int com_index, std::uint32_t in_size,
                            std::uint32_t out_size) {
  layer().set_status(0);
  *ref = nullptr;
  // Both ring sizes must lie between 10 and 65521, which also lets them fit the 16-bit size fields
  // of the record.
  if (in_size < 10 || in_size > 65521 || out_size < 10 || out_size > 65521) {
    layer().set_status(kBadSize);
    return;
  }
  auto port = std::make_unique<PortRecord>();
  if (!PortLayer::AllocChecked(port->inBuf, in_size) ||
      !PortLayer::AllocChecked(port->outBuf, out_size)) {
    layer().set_status(kNoMemory);
    return;
  }
  ApplyAddressMode(com_index);
  const DefaultPort& defaults = default_port(com_index);
  port->base = defaults.base;
  port->vector = static_cast<std::uint8_t>(defaults.vector);
  port->comIndex = static_cast<std::uint8_t>(com_index);
  if (UartType(port->base, true) == kNoUart) {
    layer().set_status(port_error::kNoUart);  // not the type code of that name
    return;
  }
  // The state has to be saved before the steps below change the chip and replace the vector, since
  // PortRelease restores from it.
  SaveUartState(port->base, port->saved);
  const int slot = layer().FreeSlot();
  int entry = 0;
  // Picks the lowest unused entry; 0 means that all are taken. Entries are limited to kEntries,
  // whatever the number of slots in the layer.
  for (int k = 1; k <= kEntries && entry == 0; ++k) {
    entry = entries_[k - 1].used ? 0 : k;
  }
  if (slot == 0 || entry == 0) {
    layer().set_status(kNoSlot);
    return;
  }
  entries_[entry - 1].used = true;
  port->tableSlot = static_cast<std::uint8_t>(slot);
  port->irqEntry = static_cast<std::uint8_t>(entry);
  port->inSize = static_cast<std::uint16_t>(in_size);
  port->outSize = static_cast<std::uint16_t>(out_size);
  port->closeProc = [this](PortRef* p) { PortRelease(p); };
  port->skipIerToggle = UartType(port->base, false) == k8250B;
  // From here the record belongs to the layer's slot and is deleted in FreePort.
  PortRecord* record = port.release();
  layer().Take(slot, record);
  *ref = record;
  std::uint32_t baud = 0;
  int parity = 0, data_bits = 0, stop_bits = 0;
  PortGetFormat(record, &baud, &parity, &data_bits, &stop_bits, true);
  // PortSetFormat writes this shadow to close the divisor latch, so it must not carry the latch
  // bit.
  record->lcrShadow = 0;
  bool dtr = false, rts = false;
  // Fills the modem control shadow from the chip. PortDisableIrq writes that shadow back with OUT2
  // removed, so without this read DTR and RTS would drop on attach.
  PortGetLines(record, &dtr, &rts);
  // PortDisableIrq picks the controller and mask bit from this field, so it is set before the
  // call.
  record->irq = static_cast<std::uint8_t>(defaults.irq);
  PortDisableIrq(record, false);
  PortEnableIrq(record, true);
}

void UartDriver::FreePort(PortRef* ref, bool free_entry) {
  PortRef port = *ref;
  if (port == nullptr) {
    return;
  }
  // Entries count from 1, so 0 means that the record holds none.
  if (free_entry && port->irqEntry >= 1 && port->irqEntry <= kEntries) {
    entries_[port->irqEntry - 1].used = false;
  }
  // The slot is emptied before the record is deleted, so the layer does not keep a pointer to
  // freed memory.
  layer().Empty(port->tableSlot);
  delete port;
  *ref = nullptr;
}

void UartDriver::PortStart(PortRef* ref, int com_index, std::uint32_t baud, int parity,
                           int data_bits, int stop_bits, std::uint32_t in_size,
                           std::uint32_t out_size, std::uint16_t options) {
  PortAttach(ref, com_index, in_size, out_size);
  if (layer().status() != 0) {
    return;
  }
  PortRef port = *ref;
  PortSetFormat(port, baud, parity, data_bits, stop_bits);
  if (layer().status() != 0) {
    // The code is kept across the cleanup and set again, so the caller sees why the format was
    // refused. The port is closed by then and the caller's pointer is null.
    const std::uint16_t failure = layer().status();
    PortDisableIrq(port, true);
    FreePort(ref, true);
    layer().set_status(failure);
    return;
  }
  // The slave bit was worked out by PortEnableIrq during the attach, so that value is kept and the
  // caller's is ignored.
  port->options = (options & ~port_option::kSlaveIrq) | (port->options & port_option::kSlaveIrq);
  if (port->options & port_option::kRaiseLinesOnStart) {
    port->mcrShadow |= kMcrDtr | kMcrRts;
    PortSetLines(port, true, true);
  } else {
    PortSetLines(port, false, false);
  }
}

void UartDriver::PortRelease(PortRef* ref) {
  layer().set_status(0);
  PortRef port = *ref;
  if (port == nullptr) {
    return;
  }
  // The vector is left alone here because both branches below put it back, once the interrupt line
  // is masked.
  PortDisableIrq(port, false);
  if (port->options & port_option::kRestoreUart) {
    RestoreUartState(port->base, port->saved);
  } else {
    // Without a full restore the chip keeps its current rate and format; just the vector returns
    // and OUT2 goes off.
    machine_.SetVector(port->vector, SavedVector(port->saved));
    Out(port, kModemControl, In(port, kModemControl) & ~kMcrOut2);
  }
  // Comes after the restore, which may have raised DTR and RTS again from the saved byte.
  if (port->options & port_option::kDropLinesOnRelease) {
    Out(port, kModemControl, 0);
  }
  // These reads clear causes still pending in the chip. FreePort must stay last, as it deletes the
  // record that the reads use.
  In(port, kLineStatus);
  In(port, kModemStatus);
  In(port, kData);
  In(port, kInterruptId);
  FreePort(ref, true);
}

void UartDriver::PortSetFormat(PortRef port, std::uint32_t baud, int parity, int data_bits,
                               int stop_bits) {
  layer().set_status(0);
  // A rate of 0 keeps the current rate and changes only the format. A rate out of range fails
  // before any register or field is touched.
  if (baud != 0) {
    if (baud < 110 || baud > kClockRate) {
      Fail(kReported + kBadRate, port);
      return;
    }
    // Whole-number division: a rate equal to kClockRate gives divisor 1, and rates that do not
    // divide evenly are approximated. The record keeps the rate asked for, while PortGetFormat
    // computes it back from the divisor when it reads the hardware.
    const std::uint16_t divisor = static_cast<std::uint16_t>(kClockRate / baud);
    const bool held = Hold();
    // Opens the divisor latch for two writes and closes it with the old format; the new format
    // follows below. The handler must not run in between, as it would reach the divisor in place
    // of the data register.
    Out(port, kLineControl, kLcrDivisorLatch);
    Out(port, kData, static_cast<std::uint8_t>(divisor & 0xFF));
    Out(port, kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
    Out(port, kLineControl, port->lcrShadow);
    Restore(held);
    port->baud = baud;
  }
  port->lcrShadow = LineControlOf(parity, data_bits, stop_bits);
  Out(port, kLineControl, port->lcrShadow);
  port->parity = static_cast<std::uint8_t>(parity);
  port->dataBits = static_cast<std::uint8_t>(data_bits);
  port->stopBits = static_cast<std::uint8_t>(stop_bits);
  // After a change of rate, whatever arrived under the old one is read away, and both status
  // shadows start afresh.
  if (baud != 0) {
    port->lsrShadow = In(port, kLineStatus);
    port->msrShadow = In(port, kModemStatus);
    In(port, kData);
    In(port, kInterruptId);
  }
}

void UartDriver::PortGetFormat(PortRef port, std::uint32_t* baud, int* parity, int* data_bits,
                               int* stop_bits, bool from_hardware) {
  layer().set_status(0);
  if (from_hardware) {
    const bool held = Hold();
    WaitForLineStatus(port, kLsrTransmitterEmpty);
    const std::uint8_t lcr = In(port, kLineControl);
    Out(port, kLineControl, lcr | kLcrDivisorLatch);
    const std::uint16_t divisor = In(port, kData) | (In(port, kInterruptEnable) << 8);
    Out(port, kLineControl, lcr);
    Restore(held);
    // A divisor of 0 would divide by zero, so it is treated like 1.
    port->baud = divisor == 0 ? kClockRate : kClockRate / divisor;
    port->dataBits = (lcr & kLcrWordLength) + 5;
    port->stopBits = (lcr & kLcrTwoStopBits) ? 2 : 1;
    // Parity on and its kind, read as one number.
    switch ((lcr & (kLcrParityOn | kLcrParityKind)) >> 3) {
      case 1:
        port->parity = 1;
        break;
      case 3:
        port->parity = 2;
        break;
      case 5:
        port->parity = 3;
        break;
      case 7:
        port->parity = 4;
        break;
      default:
        port->parity = 0;
        break;
    }
  }
  *baud = port->baud;
  *parity = port->parity;
  *data_bits = port->dataBits;
  *stop_bits = port->stopBits;
}

void UartDriver::PortSetLines(PortRef port, bool dtr, bool rts) {
  layer().set_status(0);
  // OUT2 is set every time, because on a PC it gates the chip's interrupt to the controller.
  // Without it the port would fall silent after a change of DTR or RTS.
  port->mcrShadow = kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0);
  Out(port, kModemControl, port->mcrShadow);
}

void UartDriver::PortGetLines(PortRef port, bool* dtr, bool* rts) {
  port->mcrShadow = In(port, kModemControl);
  *dtr = (port->mcrShadow & kMcrDtr) != 0;
  *rts = (port->mcrShadow & kMcrRts) != 0;
}

// Reading and writing.

void UartDriver::PortRead(PortRef port, std::uint8_t* ch) {
  layer().set_status(0);
  const bool held = Hold();
  if (port->inCount == 0) {
    Restore(held);
    *ch = 255;
    Fail(kReported + kNothingWaiting, port);
    layer().set_status(kNothingWaiting);
    return;
  }
  *ch = port->inBuf[port->inTail];
  port->inTail = NextInRing(port->inTail, port->inBuf);
  --port->inCount;
  std::uint16_t status = 0;
  if (port->lsrShadow & kLsrOverrun) {
    status = kOverrun;
  } else if (port->lsrShadow & kLsrParityError) {
    status = kParity;
  } else if (port->lsrShadow & kLsrFramingError) {
    status = kFraming;
  }
  if (status != 0) {
    port->lsrShadow &= ~kLsrReceiveErrors;
  } else if (port->inOverflow != 0) {
    status = kBufferFull;
    port->inOverflow = 0;
  }
  if (port->hwFlowBits != 0 && port->rxBlocked && port->inCount < port->hwResumeLevel) {
    port->mcrShadow ^= port->hwFlowBits;
    Out(port, kModemControl, port->mcrShadow);
    port->rxBlocked = false;
  }
  if (port->swFlowOptions != 0 && port->xoffSent && port->inCount < port->swResumeLevel) {
    port->xoffSent = false;
    SendNow(port, port->xonChar);
  }
  Restore(held);
  if (status != 0) {
    Fail(kReported + status, port);
  }
}

// Reads without removing, counting from 1 for the next byte. In a ring of 10 with the tail at 8,
// ahead 4 reads index (8 + 4 - 1) % 10 = 1. A value of 0 leaves the caller's byte unchanged.
void UartDriver::PortLookAhead(PortRef port, std::uint8_t* ch, int ahead) {
  layer().set_status(0);
  if (port->inCount < ahead) {
    *ch = 255;
    Fail(kReported + kNothingWaiting, port);
    layer().set_status(kNothingWaiting);
  } else if (port->inSize < ahead) {
    Fail(kReported + kBadArgument, port);
  } else if (ahead >= 1) {
    *ch = port->inBuf[(port->inTail + ahead - 1) % port->inBuf.size()];
  }
}

void UartDriver::PortWrite(PortRef port, std::uint8_t ch) {
  layer().set_status(0);
  if (!port->buffered) {
    if (In(port, kLineStatus) & kLsrHoldingEmpty) {
      Out(port, kData, ch);
    } else {
      Fail(kReported + kBufferFull, port);
    }
    return;
  }
  if (port->outCount >= port->outSize) {
    Fail(kReported + kBufferFull, port);
    return;
  }
  const bool held = Hold();
  port->outBuf[port->outHead] = ch;
  ++port->outCount;
  port->outHead = NextInRing(port->outHead, port->outBuf);
  PortKick(port);
  Restore(held);
}

void UartDriver::PortKick(PortRef port) {
  if (port->txIdle) {
    TransmitNext(port);
  }
}

bool UartDriver::PortHasRoom(PortRef port) {
  return port->buffered ? port->outCount < port->outSize
                        : (In(port, kLineStatus) & kLsrHoldingEmpty) != 0;
}

bool UartDriver::PortHasInput(PortRef port) {
  return port->inCount != 0;
}

void UartDriver::PortBreak(PortRef port) {
  layer().set_status(0);
  const std::uint8_t lcr = port->lcrShadow;
  const bool held = Hold();
  // The break is timed by a zero byte. Once that has moved on to the shift register the break bit
  // is set, and it is cleared when the transmitter runs empty, so the break lasts about one
  // character. Interrupts stay held throughout, which keeps the handler from sending in between.
  WaitForLineStatus(port, kLsrHoldingEmpty);
  Out(port, kData, 0x00);
  WaitForLineStatus(port, kLsrHoldingEmpty);
  Out(port, kLineControl, lcr | kLcrBreak);
  WaitForLineStatus(port, kLsrTransmitterEmpty);
  Out(port, kLineControl, lcr);
  Restore(held);
}

// Interrupts.

void UartDriver::PortEnableIrq(PortRef port, bool install_vector) {
  const bool held = Hold();
  port->ierShadow = kIerNoTransmit;
  Out(port, kInterruptEnable, 0x00);
  Out(port, kInterruptEnable, kIerNoTransmit);
  // These reads clear old causes, so the first interrupt reflects something new.
  port->lsrShadow = In(port, kLineStatus);
  port->msrShadow = In(port, kModemStatus);
  In(port, kData);
  In(port, kInterruptId);
  // Taken from the table again on each call, while base and vector stay as they were at attach.
  port->irq = static_cast<std::uint8_t>(default_port(port->comIndex).irq);
  const bool slave = port->irq >= 8;
  const std::uint16_t mask_port = slave ? kSlaveMask : kMasterMask;
  // The mask has one bit per line within its controller: IRQ 11 is bit 3 on the slave. The line
  // stays masked while the vector changes, so no interrupt goes through a half-made setup.
  const std::uint8_t bit = static_cast<std::uint8_t>(1 << (port->irq % kLinesEach));
  machine_.Out(mask_port, machine_.In(mask_port) | bit);
  if (slave) {
    port->options |= port_option::kSlaveIrq;
  } else {
    port->options &= ~port_option::kSlaveIrq;
  }
  if (install_vector && port->irqEntry >= 1) {
    machine_.SetVector(port->vector, entries_[port->irqEntry - 1].pointer);
  }
  machine_.Out(mask_port, machine_.In(mask_port) & ~bit);
  // Slave interrupts reach the processor through the master's cascade line, so that must be open
  // too.
  if (slave) {
    machine_.Out(kMasterMask, machine_.In(kMasterMask) & ~(1 << kCascadeIrq));
  }
  port->mcrShadow = In(port, kModemControl) | kMcrOut2;
  Out(port, kModemControl, port->mcrShadow);
  // The transmit interrupt starts disabled. Marking the transmitter idle lets the first PortWrite
  // start it through PortKick.
  port->txIdle = true;
  port->thrIrqOn = false;
  Restore(held);
}

// Shuts the chip off first and masks the controller line next, and changes the vector only after
// that. port->irq must already be set, because it selects the mask bit.
void UartDriver::PortDisableIrq(PortRef port, bool restore_vector) {
  const bool held = Hold();
  port->mcrShadow &= ~kMcrOut2;
  Out(port, kModemControl, port->mcrShadow);
  Out(port, kInterruptEnable, 0x00);
  In(port, kLineStatus);
  In(port, kModemStatus);
  In(port, kData);
  In(port, kInterruptId);
  const bool slave = port->irq >= 8;
  const std::uint16_t mask_port = slave ? kSlaveMask : kMasterMask;
  machine_.Out(mask_port,
               machine_.In(mask_port) | static_cast<std::uint8_t>(1 << (port->irq % kLinesEach)));
  if (restore_vector) {
    machine_.SetVector(port->vector, SavedVector(port->saved));
  }
  Restore(held);
}

void UartDriver::PortIsr(int entry) {
  PortRef port = layer().slot(entry);
  if (port == nullptr) {
    machine_.Out(kSlaveCommand, kEndOfInterrupt);
    machine_.Out(kMasterCommand, kEndOfInterrupt);
    return;
  }
  std::uint8_t id = In(port, kInterruptId);
  while (!(id & kIirNoInterrupt)) {
    switch (id & kIirCause) {
      case kIirLineStatus:
        port->lsrShadow |= In(port, kLineStatus);
        break;
      case kIirReceived:
        ReceiveOne(port);
        if (id & kIirFifoBits) {
          std::uint8_t status = In(port, kLineStatus);
          port->lsrShadow |= status;
          while (status & kLsrDataReady) {
            ReceiveOne(port);
            status = In(port, kLineStatus);
            port->lsrShadow |= status;
          }
        }
        break;
      case kIirHoldingEmpty:
        port->txIdle = true;
        port->lsrShadow |= In(port, kLineStatus);
        if (port->outCount != 0 && port->txBlockedBy == 0) {
          TransmitNext(port);
          SendWhileEmpty(port);
        } else {
          Out(port, kInterruptEnable, kIerNoTransmit);
          port->thrIrqOn = false;
        }
        break;
      default:  // modem status
        port->msrShadow = In(port, kModemStatus) |
                          (port->msrShadow & (kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaCarrier));
        if (port->outCount != 0) {
          TransmitNext(port);
        }
        break;
    }
    id = In(port, kInterruptId);
  }
  if (port->options & port_option::kSlaveIrq) {
    machine_.Out(kSlaveCommand, kEndOfInterrupt);
  }
  machine_.Out(kMasterCommand, kEndOfInterrupt);
  if (!port->skipIerToggle) {
    const std::uint8_t ier = In(port, kInterruptEnable);
    Out(port, kInterruptEnable, 0x00);
    Out(port, kInterruptEnable, ier);
  }
}

void UartDriver::ReceiveOne(PortRef port) {
  std::uint8_t ch = In(port, kData);
  port->lastRx = ch;
  if (port->swFlowOptions & port_flow::kObeyXoff) {
    if (ch == port->xoffChar) {
      port->txStoppedByXoff = true;
      return;
    }
    if (ch == port->xonChar) {
      port->txStoppedByXoff = false;
      if (port->outCount != 0) {
        TransmitNext(port);
      }
      return;
    }
  }
  if ((port->swFlowOptions & port_flow::kSendXoff) && port->inCount >= port->swFullLevel &&
      !port->xoffSent) {
    port->xoffSent = true;
    SendNow(port, port->xoffChar);
  }
  if ((port->hwFlowBits & (kMcrDtr | kMcrRts)) && port->inCount >= port->hwFullLevel &&
      !port->rxBlocked) {
    port->mcrShadow ^= port->hwFlowBits;
    port->rxBlocked = true;
    Out(port, kModemControl, port->mcrShadow);
  }
  if (port->inCount < port->inSize) {
    port->inBuf[port->inHead] = ch;
    ++port->inCount;
    port->inHead = NextInRing(port->inHead, port->inBuf);
  } else {
    ++port->inOverflow;
  }
}

void UartDriver::TransmitNext(PortRef port) {
  if ((port->msrShadow ^ port->hwGoPattern) & port->hwWatchBits) {
    port->txBlockedBy = 1;
    return;
  }
  if (port->swFlowOptions & port_flow::kObeyXoff) {
    port->txBlockedBy = 2;
    if (port->txStoppedByXoff) {
      return;
    }
  }
  if (port->outCount == 0) {
    return;
  }
  Out(port, kInterruptEnable, kIerAll);
  port->thrIrqOn = true;
  const std::uint8_t ch = port->outBuf[port->outTail];
  port->txBlockedBy = 0;
  --port->outCount;
  port->outTail = NextInRing(port->outTail, port->outBuf);
  SendNow(port, ch);
}

bool UartDriver::OutputHeld(PortRef port) const {
  return ((port->msrShadow ^ port->hwGoPattern) & port->hwWatchBits) != 0 ||
         ((port->swFlowOptions & port_flow::kObeyXoff) && port->txStoppedByXoff);
}

// Each byte would otherwise cost a pass of the interrupt's loop: its cause
// read again, the line status twice and the interrupt enable rewritten
// with what it holds. Nothing of the far side's can change meanwhile (no
// byte is received while the interrupt runs), and the pass after the last
// byte finds the transmitter's interrupt and ends it as before.
void UartDriver::SendWhileEmpty(PortRef port) {
  while (port->outCount != 0 && !OutputHeld(port)) {
    const std::uint8_t status = In(port, kLineStatus);
    port->lsrShadow |= status;
    if (!(status & kLsrHoldingEmpty)) {
      return;  // the line has no room: the interrupt comes when it has
    }
    const std::uint8_t ch = port->outBuf[port->outTail];
    --port->outCount;
    port->outTail = NextInRing(port->outTail, port->outBuf);
    Out(port, kData, ch);
  }
}

void UartDriver::WaitForLineStatus(PortRef port, std::uint8_t bit) {
  for (int i = 0; i < kMostWaitReads && !(In(port, kLineStatus) & bit); ++i) {
  }
}

void UartDriver::SendNow(PortRef port, std::uint8_t ch) {
  if (port->thrIrqOn) {
    port->txIdle = false;
  }
  // A line whose caller stopped reading keeps the register full; the
  // line then holds the byte itself.
  WaitForLineStatus(port, kLsrHoldingEmpty);
  Out(port, kData, ch);
}

std::uint8_t UartDriver::PortLineState(PortRef port) {
  // The read clears the error bits in the chip, so the value is kept for PortRead to report.
  port->lsrShadow = In(port, kLineStatus);
  return port->lsrShadow;
}

std::uint8_t UartDriver::PortModemState(PortRef port) {
  // Comes from the shadow without touching the chip, so change bits gathered by the handler are
  // still in it.
  return port->msrShadow;
}

// PortWrite and ReceiveOne stop at the ring sizes, so the subtractions do not wrap below zero.
void UartDriver::PortCounts(PortRef port, std::uint32_t* in_free, std::uint32_t* out_free,
                            std::uint32_t* in_used, std::uint32_t* out_used) {
  *in_free = port->inSize - port->inCount;
  *out_free = port->outSize - port->outCount;
  *in_used = port->inCount;
  *out_used = port->outCount;
}

// Flow control.

void UartDriver::PortSetHwFlow(PortRef port, bool enable, std::uint16_t full, std::uint16_t resume,
                               std::uint8_t bits) {
  layer().set_status(0);
  if (!enable) {
    port->hwFlowBits = 0;
    port->hwWatchBits = 0;
    return;
  }
  if (bits == 0) {
    Fail(kReported + kBadArgument, port);
    return;
  }
  // Levels matter only if DTR or RTS is used to stop the sender. They must satisfy 10 <= resume <=
  // full <= ring size; for watching CTS or DSR alone they are not checked.
  if ((bits & (port_flow::kUseDtr | port_flow::kUseRts)) &&
      (full < 10 || full > port->inSize || resume < 10 || resume > full)) {
    Fail(kReported + kBadSize, port);
    return;
  }
  port->hwWatchBits = 0;
  port->hwGoPattern = 0;
  if (bits & port_flow::kWatchDsr) {
    port->hwWatchBits |= kMsrDsr;
    // The go pattern holds the level at which sending is allowed: high normally, low if inverted.
    // TransmitNext compares it with the modem status.
    port->hwGoPattern |= (bits & port_flow::kDsrInverted) ? 0 : kMsrDsr;
  }
  if (bits & port_flow::kWatchCts) {
    port->hwWatchBits |= kMsrCts;
    port->hwGoPattern |= (bits & port_flow::kCtsInverted) ? 0 : kMsrCts;
  }
  port->hwFlowBits = 0;
  // The level that lets the other side send. PortDiscard sets the lines from it, whereas PortRead
  // and ReceiveOne just flip them.
  port->hwAssertPattern = 0;
  if (bits & port_flow::kUseDtr) {
    port->hwFlowBits |= kMcrDtr;
    port->hwAssertPattern |= (bits & port_flow::kDtrInverted) ? 0 : kMcrDtr;
  }
  if (bits & port_flow::kUseRts) {
    port->hwFlowBits |= kMcrRts;
    port->hwAssertPattern |= (bits & port_flow::kRtsInverted) ? 0 : kMcrRts;
  }
  port->hwFullLevel = full;
  port->hwResumeLevel = resume;
}

// Codes: 0 off, 1 flowing both ways, 2 output held by the watched lines, 3 input held by this
// side, 4 both. A stop by XOFF does not count here.
int UartDriver::PortHwFlowState(PortRef port) {
  if (port->hwFlowBits == 0 && port->hwWatchBits == 0) {
    return 0;
  }
  const bool held_lines = port->txBlockedBy == 1;
  if (port->rxBlocked && held_lines) {
    return 4;
  }
  if (held_lines) {
    return 2;
  }
  return port->rxBlocked ? 3 : 1;
}

void UartDriver::PortSetSwFlow(PortRef port, bool enable, std::uint16_t full, std::uint16_t resume,
                               std::uint8_t bits) {
  layer().set_status(0);
  if (!enable) {
    // Clearing the options is enough to stop XON/XOFF handling, as sending and receiving test them
    // before the flags.
    port->swFlowOptions = 0;
    return;
  }
  if ((bits & port_flow::kSendXoff) &&
      (full < 10 || full > port->inSize || resume < 10 || resume > full)) {
    Fail(kReported + kBadSize, port);
    return;
  }
  port->swFlowOptions = bits;
  port->swFullLevel = full;
  port->swResumeLevel = resume;
  port->txStoppedByXoff = false;
  port->xoffSent = false;
}

// Uses the same codes as PortHwFlowState, with XOFF received as 2 and XOFF sent as 3.
int UartDriver::PortSwFlowState(PortRef port) {
  if (port->swFlowOptions == 0) {
    return 0;
  }
  if (port->xoffSent && port->txStoppedByXoff) {
    return 4;
  }
  if (port->xoffSent) {
    return 3;
  }
  return port->txStoppedByXoff ? 2 : 1;
}

void UartDriver::PortSwFlowResume(PortRef port, std::uint8_t xon, std::uint8_t xoff, bool resume) {
  if (resume && port->txStoppedByXoff) {
    // Cleared before the kick, because TransmitNext would otherwise refuse to send.
    port->txStoppedByXoff = false;
    if (port->outCount != 0) {
      PortKick(port);
    }
  }
  // Equal characters could not be told apart, so the pair is then left as it was. Passing the same
  // value twice thus resumes output without changing them.
  if (xon != xoff) {
    port->xonChar = xon;
    port->xoffChar = xoff;
  }
}

void UartDriver::PortDiscard(PortRef port, bool in, bool out) {
  if (in) {
    bool held = Hold();
    // Moving the tail up to the head empties the ring without clearing its bytes; the count must
    // go to 0 with it.
    port->inTail = port->inHead;
    port->inCount = 0;
    Restore(held);
    if (port->rxBlocked) {
      port->rxBlocked = false;
      // An empty ring means the sender may go on. Each call changes one line and takes the other
      // from the shadow, so the second call keeps the DTR level that the first just wrote.
      if (port->hwFlowBits & kMcrDtr) {
        PortSetLines(port, (port->hwAssertPattern & kMcrDtr) != 0,
                     (port->mcrShadow & kMcrRts) != 0);
      }
      if (port->hwFlowBits & kMcrRts) {
        PortSetLines(port, (port->mcrShadow & kMcrDtr) != 0,
                     (port->hwAssertPattern & kMcrRts) != 0);
      }
    }
    if (port->swFlowOptions != 0 && port->xoffSent) {
      port->xoffSent = false;
      // Goes through the normal write path, so when buffered it takes its turn behind bytes
      // already in the output ring.
      PortWrite(port, port->xonChar);
    }
  }
  if (out) {
    const bool held = Hold();
    port->outTail = port->outHead;
    port->outCount = 0;
    Restore(held);
  }
}

// The emulated controllers deliver IRQ 1 and 3 to 15; 2 is the cascade
// between them, and 0 keeps the default. A port on another one would open
// and never hear a byte.
bool UartDriver::ServesIrq(int irq) const {
  return irq == 0 || irq == 1 || (irq > kCascadeIrq && irq <= 15);
}

// A zero leaves that value alone, and a lone IRQ or vector yields the other: vector 0Bh gives IRQ
// 3, and 72h gives 114 - 104 = 10. If both are given, they are stored as they are.
void UartDriver::PortSetDefaults(int com_index, std::uint16_t base, int irq, int vector) {
  layer().set_status(0);
  DefaultPort& port = defaults_[com_index & 7];
  if (base != 0) {
    port.base = base;
  }
  if (irq != 0) {
    port.irq = irq;
    if (vector == 0) {
      port.vector = VectorOfIrq(irq);
    }
  }
  if (vector != 0) {
    port.vector = vector;
    if (irq == 0) {
      port.irq = vector <= 15 ? vector - 8 : vector - 104;
    }
  }
  if (com_index == 2 || com_index == 3) {
    // Mode 3 keeps ApplyAddressMode from overwriting these rows at the next attach. It applies to
    // both rows, even if only one was set.
    com_address_mode_ = 3;
  }
}

}  // namespace nb

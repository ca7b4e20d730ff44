#include "platform/pc/pc_machine.h"

namespace nb {
namespace {

using namespace uart;
using namespace pic;

// A handler that leaves its request pending is not called for ever.
constexpr int kMostDispatches = 64;
constexpr FarPointer kHandlerPointer = 0x80000000u;

}  // namespace

std::size_t UartChip::ReceiveRoom() const {
  const std::size_t size = FifoWorks() ? kFifoSize : 1;
  return rx_.size() < size ? size - rx_.size() : 0;
}

std::uint8_t UartChip::PendingInterrupt() const {
  if ((ier_ & kIerLineStatus) && (lsr_ & kLsrErrors)) {
    return kIirLineStatus;
  }
  if ((ier_ & kIerReceived) && !rx_.empty()) {
    return kIirReceived;
  }
  if ((ier_ & kIerHoldingEmpty) && thre_pending_) {
    return kIirHoldingEmpty;
  }
  if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas)) {
    return kIirModemStatus;
  }
  return kIirNoInterrupt;
}

bool UartChip::InterruptLine() const {
  return PendingInterrupt() != kIirNoInterrupt && (mcr_ & kMcrOut2) != 0;
}

std::uint8_t UartChip::Read(int offset) {
  const bool latch = (lcr_ & kLcrDivisorLatch) != 0;
  switch (offset) {
    case kData: {
      if (latch) {
        return static_cast<std::uint8_t>(divisor_ & 0xFF);
      }
      if (rx_.empty()) {
        return 0;
      }
      const std::uint8_t byte = rx_.front();
      rx_.pop_front();
      return byte;
    }
    case kInterruptEnable:
      return latch ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case kInterruptId: {
      const std::uint8_t id = PendingInterrupt();
      if (id == kIirHoldingEmpty) {
        thre_pending_ = false;  // reading the cause clears it
      }
      std::uint8_t fifo = 0;
      if (fifo_on_ && variant_ == UartVariant::k16550A) {
        fifo = kIirFifoWorking;
      } else if (fifo_on_ && variant_ == UartVariant::k16550) {
        fifo = kIirFifoOn;
      }
      return id | fifo;
    }
    case kLineControl:
      return lcr_;
    case kModemControl:
      return mcr_;
    case kLineStatus: {
      NoteRoom();
      const std::uint8_t status = lsr_ | (rx_.empty() ? 0 : kLsrDataReady);
      lsr_ &= static_cast<std::uint8_t>(~(kLsrErrors | kLsrFifoError));
      return status;
    }
    case kModemStatus: {
      UpdateModemStatus();
      const std::uint8_t status = msr_;
      msr_ &= kMsrLines;
      return status;
    }
    case kScratch:
      return variant_ == UartVariant::k8250B ? 0xFF : scratch_;
    default:
      return 0xFF;
  }
}

void UartChip::Write(int offset, std::uint8_t value) {
  const bool latch = (lcr_ & kLcrDivisorLatch) != 0;
  switch (offset) {
    case kData:
      if (latch) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        // The byte goes out at once; the holding register is empty again
        // unless the line has no room, until it has.
        line_->Write(value);
        lsr_ &= static_cast<std::uint8_t>(~(kLsrHoldingEmpty | kLsrTransmitterEmpty));
        thre_pending_ = false;
        awaiting_room_ = true;
        NoteRoom();
      }
      break;
    case kInterruptEnable:
      if (latch) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        const bool thre_on = (value & kIerHoldingEmpty) && !(ier_ & kIerHoldingEmpty);
        ier_ = value & kIerAll;
        if (thre_on && (lsr_ & kLsrHoldingEmpty)) {
          thre_pending_ = true;
        }
      }
      break;
    case kFifoControl:
      if (variant_ == UartVariant::k16550 || variant_ == UartVariant::k16550A) {
        fifo_on_ = (value & kFcrEnable) != 0;
        fifo_control_ = value;
        if (value & kFcrClearReceive) {
          rx_.clear();
        }
      }
      break;
    case kLineControl: {
      const bool was_break = (lcr_ & kLcrBreak) != 0;
      lcr_ = value;
      if (!was_break && (value & kLcrBreak)) {
        line_->SendBreak();
      }
      if (!(value & kLcrDivisorLatch)) {
        LineParametersChanged();
      }
      break;
    }
    case kModemControl:
      mcr_ = value & kMcrWritable;
      line_->SetModemLines((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
      break;
    case kScratch:
      if (variant_ != UartVariant::k8250B) {
        scratch_ = value;
      }
      break;
    default:
      break;  // line and modem status are read-only here
  }
}

void UartChip::LineParametersChanged() {
  const std::uint32_t baud = divisor_ == 0 ? kClockRate : kClockRate / divisor_;
  const int data_bits = (lcr_ & kLcrWordLength) + 5;
  const int stop_bits = (lcr_ & kLcrTwoStopBits) ? 2 : 1;
  int parity = 0;
  if (lcr_ & kLcrParityOn) {
    static constexpr int kParities[4] = {1, 2, 3, 4};  // odd, even, mark, space
    parity = kParities[(lcr_ & kLcrParityKind) >> kLcrParityKindShift];
  }
  line_->SetLineParameters(baud, parity, data_bits, stop_bits);
}

void UartChip::NoteRoom() {
  if (awaiting_room_ && line_->ReadyToSend()) {
    awaiting_room_ = false;
    lsr_ |= kLsrHoldingEmpty | kLsrTransmitterEmpty;
    thre_pending_ = true;
  }
}

void UartChip::UpdateModemStatus() {
  std::uint8_t lines = 0;
  lines |= line_->ClearToSend() ? kMsrCts : 0;
  lines |= line_->DataSetReady() ? kMsrDsr : 0;
  lines |= line_->Carrier() ? kMsrCarrier : 0;
  const std::uint8_t changed = lines ^ (msr_ & kMsrLines);
  std::uint8_t deltas = 0;
  deltas |= (changed & kMsrCts) ? kMsrDeltaCts : 0;
  deltas |= (changed & kMsrDsr) ? kMsrDeltaDsr : 0;
  deltas |= (changed & kMsrCarrier) ? kMsrDeltaCarrier : 0;
  msr_ = static_cast<std::uint8_t>(lines | (msr_ & kMsrDeltas) | deltas);
}

bool UartChip::Service() {
  bool received = false;
  while (ReceiveRoom() > 0 && line_->CanReceive()) {
    rx_.push_back(line_->Receive());
    lsr_ |= line_->LastErrors() & kLsrErrors;
    received = true;
  }
  NoteRoom();
  UpdateModemStatus();
  return received;
}

PcMachine::PcMachine() = default;

void PcMachine::InstallUart(std::uint16_t base, int irq, UartVariant variant, SerialLine* line) {
  uarts_[base] = Uart{std::make_unique<UartChip>(variant, line), irq};
}

UartChip* PcMachine::UartAt(std::uint16_t base) {
  const auto found = uarts_.find(base);
  return found == uarts_.end() ? nullptr : found->second.chip.get();
}

std::uint8_t PcMachine::In(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  if (port == kMasterMask || port == kSlaveMask) {
    value = pics_[port == kSlaveMask].mask;
  } else if (port == kMasterCommand || port == kSlaveCommand) {
    value = pics_[port == kSlaveCommand].requests;
  } else {
    for (auto& [base, uart] : uarts_) {
      if (port >= base && port < base + kRegisterCount) {
        value = uart.chip->Read(port - base);
        break;
      }
    }
  }
  Dispatch();
  return value;
}

void PcMachine::Out(std::uint16_t port, std::uint8_t value) {
  if (port == kMasterMask || port == kSlaveMask) {
    pics_[port == kSlaveMask].mask = value;
  } else if (port == kMasterCommand || port == kSlaveCommand) {
    Pic& pic = pics_[port == kSlaveCommand];
    if (value == kEndOfInterrupt) {
      ++pic.eois;
      // The request of highest priority in service is done.
      for (int bit = 0; bit < kLinesEach; ++bit) {
        if (pic.in_service & (1 << bit)) {
          pic.in_service &= static_cast<std::uint8_t>(~(1 << bit));
          break;
        }
      }
    }
  } else {
    for (auto& [base, uart] : uarts_) {
      if (port >= base && port < base + kRegisterCount) {
        uart.chip->Write(port - base, value);
        break;
      }
    }
  }
  Dispatch();
}

FarPointer PcMachine::RegisterHandler(std::function<void()> handler) {
  handlers_.push_back(std::move(handler));
  return kHandlerPointer | static_cast<FarPointer>(handlers_.size());
}

bool PcMachine::DisableInterrupts() {
  const bool was = interrupt_flag_;
  interrupt_flag_ = false;
  return was;
}

void PcMachine::RestoreInterrupts(bool enabled) {
  interrupt_flag_ = enabled;
  Dispatch();
}

bool PcMachine::SystemConfiguration(std::uint8_t* model, std::uint8_t* submodel) const {
  *model = table_model_;
  *submodel = submodel_;
  return true;
}

void PcMachine::SetRomModel(std::uint8_t model, std::uint8_t table_model, std::uint8_t submodel) {
  rom_model_ = model;
  table_model_ = table_model;
  submodel_ = submodel;
}

void PcMachine::Service() {
  // As long as the handlers make room, the lines' bytes keep coming in.
  bool received = true;
  while (received) {
    received = false;
    for (auto& [base, uart] : uarts_) {
      received |= uart.chip->Service();
    }
    Dispatch();
    if (!interrupt_flag_ || in_handler_) {
      return;  // nothing takes the bytes out meanwhile
    }
  }
}

void PcMachine::UpdateRequests() {
  pics_[0].requests = 0;
  pics_[1].requests = 0;
  for (auto& [base, uart] : uarts_) {
    if (uart.chip->InterruptLine() && uart.irq >= 0 && uart.irq < 16) {
      pics_[uart.irq >= 8].requests |= static_cast<std::uint8_t>(1 << (uart.irq & 7));
    }
  }
  if (NextRequest(1) >= 0) {
    pics_[0].requests |= 1 << kCascadeIrq;
  }
}

// The unmasked request of highest priority above everything in service.
int PcMachine::NextRequest(int controller) const {
  const Pic& pic = pics_[controller];
  for (int bit = 0; bit < kLinesEach; ++bit) {
    if (pic.in_service & (1 << bit)) {
      return -1;
    }
    if ((pic.requests & ~pic.mask) & (1 << bit)) {
      return bit;
    }
  }
  return -1;
}

void PcMachine::Dispatch() {
  for (int round = 0; round < kMostDispatches; ++round) {
    if (!interrupt_flag_ || in_handler_) {
      return;
    }
    UpdateRequests();
    const int master = NextRequest(0);
    if (master < 0) {
      return;
    }
    int vector = kMasterVectors + master;
    pics_[0].in_service |= static_cast<std::uint8_t>(1 << master);
    if (master == kCascadeIrq) {
      const int slave = NextRequest(1);
      pics_[1].in_service |= static_cast<std::uint8_t>(1 << slave);
      vector = kSlaveVectors + slave;
    }
    const FarPointer pointer = vectors_[vector];
    const std::size_t index = pointer & ~kHandlerPointer;
    in_handler_ = true;
    interrupt_flag_ = false;
    if ((pointer & kHandlerPointer) && index >= 1 && index <= handlers_.size()) {
      handlers_[index - 1]();
    } else {
      // No handler of ours: the BIOS's default acknowledges and returns.
      pics_[0].in_service = 0;
      pics_[1].in_service = 0;
    }
    interrupt_flag_ = true;
    in_handler_ = false;
  }
}

}  // namespace nb

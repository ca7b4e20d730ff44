#include "platform/pc/uart_chip.h"

namespace nb {

using namespace uart;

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
  // What the chip sent goes on the wire as the machine moves on.
  line_->Flush();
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

}  // namespace nb

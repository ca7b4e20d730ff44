#include "platform/pc/pc_machine.h"

#include <algorithm>

#include "platform/pc/uart_registers.h"

namespace nb {
namespace {

using namespace uart;

// A handler that leaves its request pending is not called for ever.
constexpr int kMostDispatches = 64;
constexpr FarPointer kHandlerPointer = 0x80000000u;

}  // namespace

PcMachine::PcMachine() = default;

void PcMachine::InstallUart(std::uint16_t base, int irq, UartVariant variant, SerialLine* line) {
  auto at = std::find_if(uarts_.begin(), uarts_.end(),
                         [base](const Uart& uart) { return uart.base >= base; });
  if (at == uarts_.end() || at->base != base) {
    at = uarts_.insert(at, Uart{base, nullptr, 0});
  }
  at->chip = std::make_unique<UartChip>(variant, line);
  at->irq = irq;
}

UartChip* PcMachine::UartAt(std::uint16_t base) {
  for (Uart& uart : uarts_) {
    if (uart.base == base) {
      return uart.chip.get();
    }
  }
  return nullptr;
}

PcMachine::Uart* PcMachine::UartDecoding(std::uint16_t port) {
  for (Uart& uart : uarts_) {
    if (port >= uart.base && port < uart.base + kRegisterCount) {
      return &uart;
    }
  }
  return nullptr;
}

std::uint8_t PcMachine::In(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  if (InterruptControllers::Decodes(port)) {
    value = pics_.In(port);
  } else if (Uart* uart = UartDecoding(port)) {
    value = uart->chip->Read(port - uart->base);
  }
  Dispatch();
  return value;
}

void PcMachine::Out(std::uint16_t port, std::uint8_t value) {
  if (InterruptControllers::Decodes(port)) {
    pics_.Out(port, value);
  } else if (Uart* uart = UartDecoding(port)) {
    uart->chip->Write(port - uart->base, value);
  }
  Dispatch();
}

FarPointer PcMachine::RegisterHandler(std::function<void()> handler) {
  handlers_.push_back(std::move(handler));
  return kHandlerPointer | static_cast<FarPointer>(handlers_.size());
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
    for (Uart& uart : uarts_) {
      received |= uart.chip->Service();
    }
    Dispatch();
    if (!interrupt_flag_ || in_handler_) {
      return;  // nothing takes the bytes out meanwhile
    }
  }
}

void PcMachine::UpdateRequests() {
  std::uint16_t lines = 0;
  for (const Uart& uart : uarts_) {
    if (uart.chip->InterruptLine() && uart.irq >= 0 && uart.irq < 16) {
      lines |= static_cast<std::uint16_t>(1 << uart.irq);
    }
  }
  pics_.SetRequests(lines);
}

void PcMachine::DispatchDue() {
  for (int round = 0; round < kMostDispatches; ++round) {
    if (!interrupt_flag_ || in_handler_) {
      return;
    }
    UpdateRequests();
    const int vector = pics_.Acknowledge();
    if (vector < 0) {
      return;
    }
    const FarPointer pointer = vectors_[vector];
    const std::size_t index = pointer & ~kHandlerPointer;
    in_handler_ = true;
    interrupt_flag_ = false;
    if ((pointer & kHandlerPointer) && index >= 1 && index <= handlers_.size()) {
      handlers_[index - 1]();
    } else {
      // No handler of ours: the BIOS's default acknowledges and returns.
      pics_.EndAll();
    }
    interrupt_flag_ = true;
    in_handler_ = false;
  }
}

}  // namespace nb

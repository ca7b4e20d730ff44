// The caller's port for the terminal: the port named in DOOR.SYS opened
// through the port layer and the installed driver, with the line NBLINE
// names behind it, and the caller's side of the terminal's output and
// input on it.
#pragma once

#include <memory>
#include <string>

#include "serial/port_layer.h"
#include "serial/serial_driver.h"
#include "term/terminal.h"

namespace nb {

class LocalWriter;
class Logs;
class Platform;

class PortSession : public PortOpener, public CallerLine {
 public:
  static constexpr std::uint32_t kBufferSize = 4096;
  static constexpr std::uint16_t kFlowFull = 1800;
  static constexpr std::uint16_t kFlowResume = 200;
  // RTS held low while the input ring is full, CTS waited on before sending.
  static constexpr std::uint8_t kFlowOptions = port_flow::kUseRts | port_flow::kWatchCts;
  static constexpr std::uint16_t kDrainTicks = 1092;  // about a minute
  // At the close, a caller who has taken nothing of the output for this
  // long is not waited for: what is left is given up.
  static constexpr std::uint32_t kStalledTicks = 55;  // about three seconds
  // One wait of the close at most, for a line that cannot tell its room.
  static constexpr int kDrainWaitMs = 250;

  PortSession(Platform& platform, LocalWriter& local, PortLayer& layer, SerialDriver& driver)
      : platform_(platform), local_(local), layer_(layer), driver_(driver) {}

  // PortOpener.
  CallerLine* Open(const PortSettings& settings) override;
  void Close() override;
  bool TakesIrq() const override { return driver_.TakesIrq(); }
  bool ServesIrq(int irq) const override { return driver_.ServesIrq(irq); }

  // CallerLine.
  void Write(std::uint8_t byte) override;
  void WriteString(std::string_view bytes) override;
  bool Carrier() override;
  bool HasInput() override;
  std::uint8_t Read() override;

  PortRef port() const { return port_; }

 private:
  // Sends what the port and the line still hold, waiting for room on the
  // line, until it is gone, the drain's time is up or the caller stalls.
  void Drain();
  // True when the caller took anything (or the port handed the line more)
  // since last asked; the stall is then counted afresh.
  bool NoteProgress();
  bool CallerStalled();
  // Sleeps until the line may take more, unless output moves on its own.
  void WaitForRoom();

  Platform& platform_;
  LocalWriter& local_;
  PortLayer& layer_;
  SerialDriver& driver_;
  std::unique_ptr<SerialLine> line_;
  PortRef port_ = nullptr;
  // The close's watch on the caller: what was sent and queued when it last
  // moved, and the stall counted from then.
  std::uint64_t drain_sent_ = 0;
  std::uint16_t drain_queued_ = 0;
  TickTimer stall_;
};

// The interrupt vector of an IRQ given by NBIRQID: 0 for none.
int VectorOfIrq(int irq);

}  // namespace nb

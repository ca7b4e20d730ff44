// The caller's connection seen as a serial line: bytes in and out, the
// carrier, and the few controls a serial chip has on its line side (rate
// and format, DTR and RTS, break). The emulated UART and the emulated
// FOSSIL driver both sit on one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace nb {

// Line-status error bits a received byte can carry, as a UART reports them.
inline constexpr std::uint8_t kLineOverrun = 0x02;
inline constexpr std::uint8_t kLineParity = 0x04;
inline constexpr std::uint8_t kLineFraming = 0x08;

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // In: whether a byte has arrived, and the next one (0 when none).
  virtual bool CanReceive() = 0;
  virtual std::uint8_t Receive() = 0;
  // The line errors of the byte Receive gave last (0 for a clean one).
  virtual std::uint8_t LastErrors() { return 0; }
  // The connection is there (the modem's DCD).
  virtual bool Carrier() = 0;
  // The far side lets us send (CTS) and is ready (DSR).
  virtual bool ClearToSend() { return true; }
  virtual bool DataSetReady() { return true; }

  // Out. Write takes every byte it is given; ReadyToSend says whether the
  // far side is taking them, as a chip's empty holding register does. A
  // caller whose program stops reading fills the line, not the session.
  virtual void Write(std::uint8_t byte) = 0;
  virtual bool ReadyToSend() { return true; }
  // A line may gather what Write took and send it in runs: Flush sends
  // what it holds, as much as the far side takes now. Unsent is what it
  // still holds; Sent counts every byte the far side has taken, so that a
  // caller who takes nothing is told from a slow one.
  virtual void Flush() {}
  virtual std::size_t Unsent() { return 0; }
  virtual std::uint64_t Sent() { return 0; }
  virtual void SetLineParameters(std::uint32_t /*baud*/, int /*parity*/, int /*data_bits*/,
                                 int /*stop_bits*/) {}
  virtual void SetModemLines(bool /*dtr*/, bool /*rts*/) {}
  virtual void SendBreak() {}
};

// True when the caller's line that NBLINE names is standard input and
// output (unset names it too), which the console must then keep off.
inline bool LineUsesStdio(const std::string& connection) {
  return connection.empty() || connection == "stdio";
}

// True when the connection is this process's caller's alone: standard
// input and output or a descriptor the BBS handed over, or a connection
// the door makes itself. A device path may be another door's line.
inline bool LineIsOwnConnection(const std::string& connection) {
  return LineUsesStdio(connection) || connection.starts_with("fd:") ||
         connection.starts_with("tcp:");
}

// What is written comes back in: for trying a port without a caller.
class LoopbackLine : public SerialLine {
 public:
  bool CanReceive() override { return !bytes_.empty(); }
  std::uint8_t Receive() override;
  bool Carrier() override { return true; }
  void Write(std::uint8_t byte) override { bytes_.push_back(byte); }

 private:
  std::deque<std::uint8_t> bytes_;
};

}  // namespace nb

// The device-independent half of the serial subsystem: the record of an
// open port, the table of open ports, the status of the last operation,
// the table of 29 port operations that the installed driver fills, the
// composite operations the port session uses, tick timers and the layer's
// shutdown handler. Nothing here touches hardware.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace nb {

class Clock;
class ShutdownChain;

// Outcomes of port operations; reported through PortFail with 10000 added.
namespace port_error {
inline constexpr std::uint16_t kNoMemory = 8;
inline constexpr std::uint16_t kNoSlot = 2900;
inline constexpr std::uint16_t kOverrun = 2901;
inline constexpr std::uint16_t kParity = 2902;
inline constexpr std::uint16_t kFraming = 2903;
inline constexpr std::uint16_t kNotSent = 2910;
inline constexpr std::uint16_t kDamaged = 2911;
inline constexpr std::uint16_t kBufferFull = 2921;
inline constexpr std::uint16_t kNothingWaiting = 2922;
inline constexpr std::uint16_t kTimeOut = 2923;
inline constexpr std::uint16_t kAborted = 2926;
inline constexpr std::uint16_t kBadPort = 8900;
inline constexpr std::uint16_t kBadSize = 8901;
inline constexpr std::uint16_t kBadRate = 8903;
inline constexpr std::uint16_t kBadArgument = 8904;
inline constexpr std::uint16_t kNotProvided = 8905;
inline constexpr std::uint16_t kNoUart = 8906;
inline constexpr std::uint16_t kBadParity = 8907;
inline constexpr std::uint16_t kNotSupported = 8911;
inline constexpr std::uint16_t kReported = 10000;
}  // namespace port_error

// Option bits of a port.
namespace port_option {
inline constexpr std::uint16_t kNoRoomCheck = 0x0004;
inline constexpr std::uint16_t kRestoreUart = 0x0010;
inline constexpr std::uint16_t kDropLinesOnRelease = 0x0020;
inline constexpr std::uint16_t kRaiseLinesOnStart = 0x0040;
inline constexpr std::uint16_t kSlaveIrq = 0x1000;  // kept by the driver
inline constexpr std::uint16_t kDefaults = 0x0077;
inline constexpr std::uint16_t kProtected = 0x1000;
}  // namespace port_option

// The bits of the flow-control operations.
namespace port_flow {
// Hardware: the lines the driver drops while its buffer is full, the lines
// it waits on before it sends, and which of them work the other way round.
inline constexpr std::uint8_t kUseDtr = 0x01;
inline constexpr std::uint8_t kUseRts = 0x02;
inline constexpr std::uint8_t kWatchDsr = 0x04;
inline constexpr std::uint8_t kWatchCts = 0x08;
inline constexpr std::uint8_t kDtrInverted = 0x10;
inline constexpr std::uint8_t kRtsInverted = 0x20;
inline constexpr std::uint8_t kDsrInverted = 0x40;
inline constexpr std::uint8_t kCtsInverted = 0x80;
// Software: XOFF sent while the buffer is full, XOFF from the far end obeyed.
inline constexpr std::uint8_t kSendXoff = 0x01;
inline constexpr std::uint8_t kObeyXoff = 0x02;
}  // namespace port_flow

struct PortRecord;
using PortRef = PortRecord*;
using SavedState = std::array<std::uint8_t, 12>;

struct PortRecord {
  std::uint16_t base = 0;
  std::uint16_t options = port_option::kDefaults;
  std::uint16_t inSize = 0;
  std::uint16_t inCount = 0;
  std::uint16_t outSize = 0;
  std::uint16_t outCount = 0;
  std::uint16_t inOverflow = 0;
  std::uint16_t swFullLevel = 0;
  std::uint16_t swResumeLevel = 0;
  std::uint16_t hwFullLevel = 0;
  std::uint16_t hwResumeLevel = 0;
  std::uint32_t baud = 0;
  // The rings: the positions are indexes into the buffers.
  std::vector<std::uint8_t> inBuf;
  std::size_t inHead = 0, inTail = 0;
  std::vector<std::uint8_t> outBuf;
  std::size_t outHead = 0, outTail = 0;
  std::uint8_t comIndex = 0;
  std::uint8_t vector = 0;
  std::uint8_t irq = 0;
  std::uint8_t ierShadow = 0;
  std::uint8_t tableSlot = 0;
  std::uint8_t irqEntry = 0;
  std::uint8_t msrShadow = 0;
  std::uint8_t mcrShadow = 0;
  std::uint8_t lsrShadow = 0;
  std::uint8_t lcrShadow = 0;
  std::uint8_t swFlowOptions = 0;
  bool txStoppedByXoff = false;
  bool xoffSent = false;
  std::uint8_t xonChar = 17;
  std::uint8_t xoffChar = 19;
  bool txIdle = true;
  bool buffered = true;
  bool thrIrqOn = false;
  bool skipIerToggle = false;
  std::uint8_t parity = 0;
  std::uint8_t dataBits = 8;
  std::uint8_t stopBits = 1;
  std::uint8_t lastRx = 0;
  std::uint8_t txBlockedBy = 0;
  std::uint8_t hwGoPattern = 0;
  std::uint8_t hwWatchBits = 0;
  std::uint8_t hwAssertPattern = 0;
  std::uint8_t hwFlowBits = 0;
  bool rxBlocked = false;
  bool plainCodes = false;
  std::function<void(PortRef*)> closeProc;
  // Empty is the layer's default hook, which does nothing.
  std::function<void(void* data, std::uint16_t code, PortRef port)> errorHook;
  void* hookData = nullptr;
  // Empty is the layer's default test, which never aborts.
  std::function<bool()> abortTest;
  SavedState saved{};
};

// The 29 operations, in their slot order. Every slot's default leaves
// 8905 and returns 0 (false); slot 19 stays empty until a driver fills it.
struct PortOps {
  std::function<void(PortRef*, int, std::uint32_t, int, int, int, std::uint32_t, std::uint32_t,
                     std::uint16_t)>
      PortStart;                                                                       // 1
  std::function<void(PortRef*, int, std::uint32_t, std::uint32_t)> PortAttach;         // 2
  std::function<void(PortRef*)> PortRelease;                                           // 3
  std::function<void(PortRef, std::uint32_t, int, int, int)> PortSetFormat;            // 4
  std::function<void(PortRef, std::uint32_t*, int*, int*, int*, bool)> PortGetFormat;  // 5
  std::function<void(PortRef, bool, bool)> PortSetLines;                               // 6
  std::function<void(PortRef, bool*, bool*)> PortGetLines;                             // 7
  std::function<void(PortRef, std::uint8_t*)> PortRead;                                // 8
  std::function<void(PortRef, std::uint8_t*, int)> PortLookAhead;                      // 9
  std::function<void(PortRef, std::uint8_t)> PortWrite;                                // 10
  std::function<void(PortRef)> PortKick;                                               // 11
  std::function<bool(PortRef)> PortHasInput;                                           // 12
  std::function<bool(PortRef)> PortHasRoom;                                            // 13
  std::function<void(PortRef)> PortBreak;                                              // 14
  std::function<void(PortRef, bool)> PortEnableIrq;                                    // 15
  std::function<void(PortRef, bool)> PortDisableIrq;                                   // 16
  std::function<void(PortRef, SavedState*)> PortSnapshot;                              // 17
  std::function<void(PortRef, const SavedState&)> PortRestoreSnapshot;                 // 18
  std::function<void(std::uint16_t, PortRef)> PortFail;                                // 19
  std::function<std::uint8_t(PortRef)> PortLineState;                                  // 20
  std::function<std::uint8_t(PortRef)> PortModemState;                                 // 21
  std::function<void(PortRef, bool, std::uint16_t, std::uint16_t, std::uint8_t)>
      PortSetHwFlow;                            // 22
  std::function<int(PortRef)> PortHwFlowState;  // 23
  std::function<void(PortRef, bool, std::uint16_t, std::uint16_t, std::uint8_t)>
      PortSetSwFlow;                                                                // 24
  std::function<int(PortRef)> PortSwFlowState;                                      // 25
  std::function<void(PortRef, std::uint8_t, std::uint8_t, bool)> PortSwFlowResume;  // 26
  std::function<void(PortRef, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*)>
      PortCounts;                                                     // 27
  std::function<void(PortRef, bool, bool)> PortDiscard;               // 28
  std::function<void(int, std::uint16_t, int, int)> PortSetDefaults;  // 29
};

// A time-out in BIOS ticks, safe across midnight.
struct TickTimer {
  std::uint32_t start = 0;
  std::uint32_t expiry = 0;
};

class PortLayer {
 public:
  static constexpr int kSlots = 36;

  // Fills every slot with its default and empties the table.
  explicit PortLayer(Clock& clock);

  // Registers the layer's shutdown handler, which releases every port
  // still open.
  void Start(ShutdownChain& chain);

  PortOps& ops() { return ops_; }
  std::uint16_t status() const { return status_; }
  void set_status(std::uint16_t status) { status_ = status; }

  // The table, slots 1..36.
  PortRef slot(int n) const { return n >= 1 && n <= kSlots ? table_[n - 1] : nullptr; }
  // The lowest empty slot; 0 when none is.
  int FreeSlot() const;
  void Take(int n, PortRef port) { table_[n - 1] = port; }
  void Empty(int n) {
    if (n >= 1 && n <= kSlots) {
      table_[n - 1] = nullptr;
    }
  }
  // Releases every port still open (the shutdown handler's work).
  void ReleaseAll();

  // PortFail as both drivers fill it: the status, the hook, plain codes.
  void Fail(std::uint16_t code, PortRef port);

  // Composite operations.
  void PortWriteString(PortRef port, std::string_view text);
  std::uint32_t PortOutputRoom(PortRef port);
  void PortDrain(PortRef port, std::uint16_t ticks);
  void PortHwFlowOn(PortRef port, std::uint16_t full, std::uint16_t resume, std::uint8_t bits);
  void PortHwFlowOff(PortRef port);
  std::uint8_t PortModemStatusMasked(PortRef port, std::uint8_t mask);
  std::uint8_t PortCarrierCheck(PortRef port);
  static std::uint16_t PortBaseAddress(PortRef port) { return port->base; }
  static void PortSetOptions(PortRef port, std::uint16_t bits);
  static void PortClearOptions(PortRef port, std::uint16_t bits);

  // Timers on the BIOS tick count.
  void StartTickTimer(TickTimer& timer, std::uint32_t ticks);
  bool TickTimerExpired(const TickTimer& timer);

  // What a composite operation holds off while it reads and changes what
  // a driver's interrupt handler changes too; the UART driver sets them.
  std::function<bool()> hold_interrupts = [] { return false; };
  std::function<void(bool)> restore_interrupts = [](bool) {};
  // Runs while PortDrain waits, so that emulated hardware moves on.
  std::function<void()> idle = [] {};

  // Allocation that never stops the program: false when it cannot be met.
  static bool AllocChecked(std::vector<std::uint8_t>& block, std::size_t size);
  static void FreeAndClear(std::vector<std::uint8_t>& block);

 private:
  void FillDefaults();

  Clock& clock_;
  PortOps ops_;
  std::uint16_t status_ = 0;
  std::array<PortRef, kSlots> table_{};
};

}  // namespace nb

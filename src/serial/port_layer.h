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

class PortLayer;

// The 29 port operations, in their slot order (the comment's number). A
// driver derives from this table and overrides what it provides; every
// operation of the base leaves 8905 in the layer's status and answers 0
// (false), but PortFail, which reports through the layer. Most leave 0 in
// the status when they succeed and report a failure through PortFail.
class PortOps {
 public:
  PortOps() = default;
  PortOps(const PortOps&) = delete;
  PortOps& operator=(const PortOps&) = delete;
  virtual ~PortOps() = default;

  // 1. Opens COM port `com_index` (0 = COM1) with rings of the given sizes,
  // sets its format and takes its interrupt; *port is null on failure.
  virtual void PortStart(PortRef* port, int com_index, std::uint32_t baud, int parity,
                         int data_bits, int stop_bits, std::uint32_t in_size,
                         std::uint32_t out_size, std::uint16_t options);
  // 2. Opens the port without touching its format or interrupt.
  virtual void PortAttach(PortRef* port, int com_index, std::uint32_t in_size,
                          std::uint32_t out_size);
  // 3. Closes the port, puts back what PortStart changed and nulls *port.
  virtual void PortRelease(PortRef* port);
  // 4. Sets rate, parity (0 none, 1 odd, 2 even, 3 mark, 4 space), data
  // and stop bits; a rate of 0 keeps the rate.
  virtual void PortSetFormat(PortRef port, std::uint32_t baud, int parity, int data_bits,
                             int stop_bits);
  // 5. The format as last set, or as the hardware has it.
  virtual void PortGetFormat(PortRef port, std::uint32_t* baud, int* parity, int* data_bits,
                             int* stop_bits, bool from_hardware);
  // 6. Raises or drops DTR and RTS.
  virtual void PortSetLines(PortRef port, bool dtr, bool rts);
  // 7. DTR and RTS as they stand.
  virtual void PortGetLines(PortRef port, bool* dtr, bool* rts);
  // 8. Takes the next character received; 255 and 2922 when none is.
  virtual void PortRead(PortRef port, std::uint8_t* ch);
  // 9. The `ahead`-th character waiting (1 is the next), left in the ring.
  virtual void PortLookAhead(PortRef port, std::uint8_t* ch, int ahead);
  // 10. Queues one character to send.
  virtual void PortWrite(PortRef port, std::uint8_t ch);
  // 11. Starts sending what is queued, when the chip is idle.
  virtual void PortKick(PortRef port);
  // 12. True when a character waits to be read.
  virtual bool PortHasInput(PortRef port);
  // 13. True when another character can be queued.
  virtual bool PortHasRoom(PortRef port);
  // 14. Sends a break.
  virtual void PortBreak(PortRef port);
  // 15. Takes the port's interrupt, installing the driver's vector when
  // `install_vector`.
  virtual void PortEnableIrq(PortRef port, bool install_vector);
  // 16. Gives the interrupt up, putting the old vector back when
  // `restore_vector`.
  virtual void PortDisableIrq(PortRef port, bool restore_vector);
  // 17. Saves the chip's registers and vector into *block.
  virtual void PortSnapshot(PortRef port, SavedState* block);
  // 18. Puts back what PortSnapshot saved.
  virtual void PortRestoreSnapshot(PortRef port, const SavedState& block);
  // 19. Reports `code` for `port`: the status, the port's hook, plain codes.
  virtual void PortFail(std::uint16_t code, PortRef port);
  // 20. The line status register (LSR bits).
  virtual std::uint8_t PortLineState(PortRef port);
  // 21. The modem status register (MSR bits), as last read.
  virtual std::uint8_t PortModemState(PortRef port);
  // 22. Hardware flow control on (with the ring's full and resume levels
  // and port_flow bits) or off.
  virtual void PortSetHwFlow(PortRef port, bool enable, std::uint16_t full, std::uint16_t resume,
                             std::uint8_t bits);
  // 23. 0 off, 1 flowing, 2 held by the far end, 3 holding it, 4 both.
  virtual int PortHwFlowState(PortRef port);
  // 24. XON/XOFF flow control on (levels and port_flow bits) or off.
  virtual void PortSetSwFlow(PortRef port, bool enable, std::uint16_t full, std::uint16_t resume,
                             std::uint8_t bits);
  // 25. As PortHwFlowState, for XON/XOFF.
  virtual int PortSwFlowState(PortRef port);
  // 26. Sets the XON and XOFF characters; `resume` sends again as if XON
  // had come.
  virtual void PortSwFlowResume(PortRef port, std::uint8_t xon, std::uint8_t xoff, bool resume);
  // 27. The rings' free and used bytes.
  virtual void PortCounts(PortRef port, std::uint32_t* in_free, std::uint32_t* out_free,
                          std::uint32_t* in_used, std::uint32_t* out_used);
  // 28. Empties the input ring, the output ring or both.
  virtual void PortDiscard(PortRef port, bool in, bool out);
  // 29. Changes the address, IRQ and vector a COM port opens with.
  virtual void PortSetDefaults(int com_index, std::uint16_t base, int irq, int vector);

 protected:
  // The layer the table is installed in; set by PortLayer::Use.
  PortLayer& layer() { return *layer_; }
  // What an operation the driver does not provide does.
  void NotProvided();

 private:
  friend class PortLayer;
  PortLayer* layer_ = nullptr;
};

// A time-out in BIOS ticks, safe across midnight.
struct TickTimer {
  std::uint32_t start = 0;
  std::uint32_t expiry = 0;
};

class PortLayer {
 public:
  static constexpr int kSlots = 36;

  // Starts with the base's operations and an empty table.
  explicit PortLayer(Clock& clock);
  PortLayer(const PortLayer&) = delete;
  PortLayer& operator=(const PortLayer&) = delete;

  // Registers the layer's shutdown handler, which releases every port
  // still open.
  void Start(ShutdownChain& chain);

  PortOps& ops() { return *ops_; }
  // Makes `ops` (a driver, which outlives the layer's use of it) the table.
  void Use(PortOps& ops) {
    ops.layer_ = this;
    ops_ = &ops;
  }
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
  // Sleeps while PortDrain waits on output still queued after `idle`,
  // until the line may take more: a drain must not spin on a slow caller.
  std::function<void()> wait = [] {};

  // Allocation that never stops the program: false when it cannot be met.
  static bool AllocChecked(std::vector<std::uint8_t>& block, std::size_t size);
  static void FreeAndClear(std::vector<std::uint8_t>& block);

 private:
  Clock& clock_;
  PortOps defaults_;
  PortOps* ops_ = &defaults_;
  std::uint16_t status_ = 0;
  std::array<PortRef, kSlots> table_{};
};

}  // namespace nb

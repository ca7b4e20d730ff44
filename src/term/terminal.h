// The caller's terminal: all output with its colour codes, written to the
// caller (once a port is open) and always to the local screen; and the port
// session: opening and closing the caller's line, carrier and key input.
//
// Output codes: "@SUB@" is replaced by the substitution; "@XX@" (two hex
// digits) sets the colour for ANSI callers; "@BELL@" and byte 7 ring; byte
// 12 clears both screens; any other "@...@" code is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "term/caller_keys.h"
#include "util/text.h"

namespace nb {

class Platform;
class Logs;
class LocalWriter;
class ShutdownChain;
struct DropFile;

// The caller's side of the connection, once a port is open.
class CallerLine {
 public:
  virtual ~CallerLine() = default;
  virtual void Write(std::uint8_t byte) = 0;
  virtual void WriteString(std::string_view bytes) = 0;
  virtual bool Carrier() = 0;
  virtual bool HasInput() = 0;
  virtual std::uint8_t Read() = 0;
};

// How the port named in DOOR.SYS is to be opened.
struct PortSettings {
  int port_number = 0;      // 1..8
  std::int32_t rate = 0;    // DOOR.SYS line 5
  bool seven_even = false;  // line 3 "7": 7 data bits, even parity; else 8N1
  int irq = 0;              // NBIRQID; 0 keeps the driver's
  int base_address = 0;     // NBBASEID; 0 keeps the driver's
  std::string connection;   // the caller's line (CallerConnection)
};

// The serial side the terminal opens the caller's port through.
class PortOpener {
 public:
  virtual ~PortOpener() = default;
  // The caller's line on the open port; nullptr when it cannot be opened.
  virtual CallerLine* Open(const PortSettings& settings) = 0;
  // Sends what is queued (for a while) and releases the port, leaving the
  // caller connected.
  virtual void Close() = 0;
  // Whether the port's driver takes its IRQ from NBIRQID, and which IRQs
  // it can serve.
  virtual bool TakesIrq() const { return false; }
  virtual bool ServesIrq(int /*irq*/) const { return true; }
};

enum class LineEnd { kNone = 0, kEnd = 1 };

// Takes back the character before the cursor on both screens.
inline constexpr std::string_view kEraseChar = "\b \b";

// The port that DOOR.SYS line 1 names: the digit after "COM" (any case),
// 0 for local mode or a missing digit; -1 when the line does not begin with
// "COM" at all.
int PortNumberOf(std::string_view line1);

// "ESC[1;37;44m" for 0x1F.
std::string AnsiColour(std::uint8_t attribute);

class Terminal {
 public:
  Terminal(Platform& platform, LocalWriter& local, const DropFile& drop);

  // Reads the port values (DOOR.SYS line 1 and 5, NBIRQID, NBBASEID) and
  // registers the unit's shutdown handler. An illegal port name is logged,
  // shown, and ends the program normally.
  void Start(ShutdownChain& chain, Logs& logs);
  // Opens the caller's port, or enters local mode for port 0.
  void OpenPortSession();
  void ClosePortSession();
  // The shutdown chain's word to a caller whose port was never opened: the
  // port is opened, told why (when `why` is given) and that the chat is
  // not available, and closed.
  void SayTheChatIsClosed(std::string_view why = {});

  void SendText(std::string_view text, std::string_view substitution = {},
                LineEnd line_end = LineEnd::kNone);
  void SendLine(std::string_view text, std::string_view substitution = {}) {
    SendText(text, substitution, LineEnd::kEnd);
  }
  // Erases the current line on both screens; cursor to column 1.
  void KillLine();
  // Column x, row y, 1-based; on the local screen no lower than the chat
  // window's last row.
  void MoveCursor(int x, int y);
  // Where the cursor stands; the local screen's stands for both.
  int cursor_column() const;
  int cursor_row() const;

  bool CarrierPresent();
  // The caller's keys, as CallerKeys reads them from the line: a cursor
  // report is no key, and an edit key reads as 0 by ReadRemoteKey.
  bool RemoteKeyWaiting();
  std::uint8_t ReadRemoteKey();
  CallerKey ReadCallerKey();
  // How long the caller's keys may be left unread, at most limit_ms: less
  // while an Escape waits to be told from a key's sequence.
  int MillisecondsUntilKeyDue(int limit_ms);

  bool port_open() const { return line_ != nullptr; }
  bool local_mode() const { return local_mode_; }
  int port_number() const { return port_number_; }

  // Called for a form feed: clears the local screen (the status lines
  // redraw themselves through this hook).
  void SetClearScreenHook(std::function<void()> hook) { clear_hook_ = std::move(hook); }
  // The caller's line, once a serial driver provides one (and in tests).
  void AttachLine(CallerLine* line) { line_ = line; }
  // Where OpenPortSession opens a port; without one no port can be opened.
  void SetPortOpener(PortOpener* opener) { opener_ = opener; }

 private:
  void LoadPortSettings();
  bool PortIsOpenable() const;
  // Logs and shows why the session cannot start, and ends the program.
  [[noreturn]] void RefuseTheStart(const std::string& text);
  std::string IrqSetting() const;  // NBIRQID, trimmed
  bool DriverTakesIrq() const;
  bool IrqIsServed() const;
  void RefuseLocalSessionWithoutConsole();
  void ChooseCallerCharset();
  void TakeUtf8Line();
  // Reads from the line until a key is whole; true when one is ready.
  bool DecodeKeys();
  void HearLateCharsetAnswer(int column);
  void CheckIrqSetting();
  PortSettings CurrentPortSettings() const;
  // These show their part of SendText's text on the local screen and add
  // the caller's share to `run`, which SendText writes to the line.
  void Bell(std::string& run);
  void ClearScreens(std::string& run);
  void HandleCode(std::string_view code, std::string_view substitution, std::string& run);
  // Text without controls or codes.
  void PutText(std::string_view text, std::string& run);

  Platform& platform_;
  LocalWriter& local_;
  const DropFile& drop_;
  Logs* logs_ = nullptr;
  bool hangup_logged_ = false;  // the signal that ended the session is logged once
  CallerLine* line_ = nullptr;
  // For a caller whose terminal speaks UTF-8, line_ is this, on the port's.
  std::unique_ptr<CallerLine> utf8_line_;
  // Keys typed while the terminal was asked for its character set.
  std::string typed_ahead_;
  // The terminal was asked and has not answered yet: an answer that comes
  // later still decides.
  bool charset_answer_due_ = false;
  CallerKeys keys_;
  PortOpener* opener_ = nullptr;
  bool seven_even_ = false;
  bool local_mode_ = false;
  // OpenPortSession (or SayTheChatIsClosed) has run.
  bool session_opened_ = false;
  int port_number_ = 0;
  std::int32_t rate_ = 0;
  int irq_ = 0;
  int base_address_ = 0;
  std::function<void()> clear_hook_;
};

}  // namespace nb

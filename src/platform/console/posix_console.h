// The sysop's console on Linux: the in-memory screen, painted on the
// NBCONSOLE terminal when there is one, and its keyboard read raw and
// decoded into PC keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console_spies.h"
#include "platform/console/console_target.h"
#include "platform/console/curses_painter.h"
#include "platform/console/key_decoder.h"
#include "platform/platform.h"

namespace nb {

class PosixConsole : public Console {
 public:
  // Headless until Open: the screen lives in memory only.
  PosixConsole();
  ~PosixConsole() override;

  // Opens the target. Returns why it could not be used (the console then
  // stays headless), or empty. A terminal that is the same device as
  // standard input or output while the caller's line uses them is refused:
  // the caller would see the sysop's screen.
  std::string Open(const ConsoleTarget& target, bool caller_line_uses_stdio);

  Screen& screen() override { return screen_; }
  void Refresh() override;
  bool KeyWaiting() override;
  // A key already read and decoded, found without asking the terminal: a
  // wait that polls the terminal anyway need not ask it first.
  bool KeyDecoded();
  std::uint8_t ReadKey() override;
  std::uint8_t PeekKey() override;
  bool headless() const override { return painter_ == nullptr; }
  std::string why_headless() const override { return why_headless_; }

  // The descriptor whose input ends an event wait; -1 when there is none.
  int input_fd() const { return in_fd_; }
  // Milliseconds until an unfinished escape sequence is given up (the
  // wait must wake then to deliver a lone ESC); -1 when none is pending.
  int MillisecondsUntilKeyDeadline() const;
  // Reads whatever the terminal has sent, without blocking. False when a
  // signal cut the reading short and more may be waiting.
  bool ReadInput();
  // What a wait or a pause that watched input_fd() saw there when it
  // ended: what is ready is read at once. Until time passes unwatched
  // again (InputUnwatched), KeyWaiting knows that the terminal sent
  // nothing more and does not ask it: a key typed meanwhile ends the next
  // wait or pause, which reads it.
  void NoteInputSeen(bool ready);
  // Time passed without a look at input_fd(): KeyWaiting asks again.
  void InputUnwatched() { input_read_ = false; }
  // Sleeps the milliseconds given, watching input_fd() meanwhile as a wait
  // does: a pause without input leaves KeyWaiting nothing to ask, and a key
  // typed during it is read by the next KeyWaiting (the pause runs its
  // full length either way).
  void SleepWatchingInput(int milliseconds);

  // Offers the screen and keyboard to spies on a socket at host_path (see
  // console_spies.h). Returns why it cannot, or empty.
  std::string OfferToSpies(const std::string& host_path, const std::string& group,
                           EventWaiter& waiter);
  // Closes the socket and removes it; the spies see the end.
  void WithdrawFromSpies() { spies_.reset(); }
  // Takes spies that connect and the keys they sent, without blocking.
  void ServiceSpies();
  // Before the event wait: the milliseconds until a spy held to its pace
  // may send keys again, or -1 (ConsoleSpies::PrepareWait).
  int PrepareSpyWait();
  // What the activity log should hear of the spies.
  std::vector<std::string> TakeSpyNotes();

 private:
  void Close();

  Screen screen_;
  KeyDecoder decoder_;
  std::unique_ptr<CursesPainter> painter_;
  std::unique_ptr<ConsoleSpies> spies_;
  // The scan code of an extended key from a spy comes next.
  bool spy_scan_code_due_ = false;
  int in_fd_ = -1;
  // A wait or pause last saw input_fd() without input, or read it to its
  // end (NoteInputSeen).
  bool input_read_ = false;
  int owned_fd_ = -1;         // a device we opened
  std::string why_headless_;  // the terminal's problem, from Open
};

// Milliseconds of a monotonic clock, for key timeouts.
std::int64_t MonotonicMilliseconds();

}  // namespace nb

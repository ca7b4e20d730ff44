// One program running on a pseudo-terminal as if at its local console: its
// output is fed into an 80 by 25 terminal screen that tests read back, and
// tests type on its keyboard. Several sessions can run at once, each with
// its own pty and screen.
//
// Waiting is always against a deadline and returns as soon as the awaited
// thing happens; a failed wait says what it waited for and shows the screen.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "harness/vterm_screen.h"

namespace nbtest {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// A deadline `limit` from now.
inline Deadline In(Clock::duration limit) {
  return Clock::now() + limit;
}

// The one default deadline of every wait: generous enough for a loaded CI
// machine; waits that succeed return early.
inline constexpr std::chrono::seconds kWaitLimit{10};

// Runs `pump` (reading what the sessions wrote) every `step` until
// `holds` does or the deadline passes; whether it held.
template <typename Condition, typename Pump>
bool PumpUntil(Condition holds, Pump pump, Deadline deadline,
               Clock::duration step = std::chrono::milliseconds(5)) {
  while (!holds()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    pump();
    std::this_thread::sleep_for(step);
  }
  return true;
}

struct SessionOptions {
  std::string program;            // path of the executable
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::string working_dir;        // empty: the test's own
  // The child gets the test's environment without LINES, COLUMNS and LC_ALL
  // (which would override the window size and LANG) and without the door's
  // NBLINE, NBCONSOLE, NBIRQID, NBBASEID and NBDRIVE_x; then TERM and LANG,
  // then `env`; names in `unset_env` are removed last.
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;
  std::string term = "xterm-256color";
  std::string lang = "C.UTF-8";
  // Resource limits (RLIMIT_FSIZE, RLIMIT_AS, ...) set in the child before
  // it starts the program, as `ulimit` would.
  std::vector<std::pair<int, unsigned long>> limits;
  // Descriptors of the test handed to the program, as a BBS hands over a
  // caller's line: {the test's descriptor, the number the program sees}.
  std::vector<std::pair<int, int>> descriptors;
};

struct ExitStatus {
  int code = -1;   // exit code when the program exited
  int signal = 0;  // the signal that ended it, otherwise 0

  static ExitStatus Exited(int code) { return {code, 0}; }
  static ExitStatus Killed(int signal) { return {-1, signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

enum class Key { kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10 };

// The byte sequences terminals send for function keys. tmux and screen send
// the xterm ones for F1..F10.
enum class KeyEncoding {
  kXterm,         // F1..F4 ESC O P..S, F5..F10 ESC [ 15~ .. 21~
  kVt220,         // also rxvt: F1..F4 ESC [ 11~ .. 14~, F5..F10 as xterm
  kLinuxConsole,  // F1..F5 ESC [ [ A..E, F6..F10 as xterm
};

std::string KeySequence(Key key, KeyEncoding encoding = KeyEncoding::kXterm);

class PtySession {
 public:
  // Starts the program; throws std::runtime_error when the pty cannot be
  // made or the program cannot be started (the message names it and why).
  explicit PtySession(SessionOptions options);
  // Kills the program and its process group if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes on the program's keyboard as they are; output is read
  // meanwhile so that a program busy writing cannot block the typing.
  void Type(std::string_view bytes);
  void TypeKey(Key key, KeyEncoding encoding = KeyEncoding::kXterm);

  // Reads whatever output is ready, waiting for some until `deadline`.
  // Returns true when anything was read. Pump() only takes what is there.
  bool Pump(Deadline deadline);
  bool Pump() { return Pump(Clock::now()); }
  // Reads output until `deadline`, for watching a program that should be idle.
  void PumpUntil(Deadline deadline);

  // Reads output until `text` stands on the screen (VtermScreen::Contains).
  // Fails at the deadline, or at once when the program's output has ended,
  // with the text awaited and the whole screen in the message.
  ::testing::AssertionResult WaitForText(std::string_view text, Deadline deadline = In(kWaitLimit));

  // Waits for the program to end, reading its output meanwhile; nullopt when
  // it still runs at the deadline. Everything it wrote is on the screen after.
  std::optional<ExitStatus> WaitForExit(Deadline deadline = In(kWaitLimit));
  // WaitForExit as a check: fails, showing the screen, when the program still
  // runs at the deadline or ends otherwise than with exit code `code`.
  ::testing::AssertionResult ExitsWith(int code, Deadline deadline = In(kWaitLimit));

  // Closes the terminal side the test holds, as a modem dropping the line:
  // the program gets SIGHUP and its terminal reads and writes fail. Its
  // screen is no longer read after this.
  void HangUp();
  // Sends a signal to the program's process group.
  void Kill(int signal);
  // Gives the pty a new size; the program gets SIGWINCH. The screen read
  // back stays 80 by 25.
  void Resize(int rows, int columns);
  // Blanks the screen read back, as a terminal that lost what it showed,
  // so that a test sees what the program paints anew.
  void ForgetScreen() { screen_.Feed("\x1b[0m\x1b[H\x1b[2J"); }

  // Keeps every byte the program writes from now on, for a reader that
  // needs more than the screen (a soak run counting deliveries).
  void KeepTranscript() { keep_transcript_ = true; }
  const std::string& transcript() const { return transcript_; }

  const VtermScreen& screen() const { return screen_; }
  std::string ScreenText() const { return screen_.ScreenText(); }
  std::string RowText(int row) const { return screen_.RowText(row); }
  CellInfo Cell(int row, int column) const { return screen_.Cell(row, column); }
  int PcAttributeAt(int row, int column) const { return PcAttribute(Cell(row, column)); }
  // The program's name and state with the framed screen, for messages.
  std::string Describe() const;

  pid_t pid() const { return pid_; }
  // The processor time the program has used, user and system: from /proc
  // while it runs, from the accounting of its end once it has ended.
  double CpuSeconds() const;
  // The pty's side the output is read from, for a reader that waits on many
  // sessions with one poll(2). Only Pump() reads it.
  int output_descriptor() const { return master_; }
  bool running() const { return !status_.has_value(); }

 private:
  void Start();
  bool ReadAvailable();
  void WaitReadable(Deadline deadline, bool want_write);
  void Reap(bool block);
  void Reply(std::string_view bytes);

  SessionOptions options_;
  VtermScreen screen_;
  bool keep_transcript_ = false;
  std::string transcript_;
  int master_ = -1;
  int pidfd_ = -1;  // readable once the child has ended; -1 without pidfd support
  pid_t pid_ = -1;
  bool output_ended_ = false;  // the pty reported hang-up: every writer is gone
  std::optional<ExitStatus> status_;
  double cpu_at_end_ = 0;  // seconds, once status_ is set
};

}  // namespace nbtest

// A caller at the far end of a serial line: one side of a pty pair whose
// other side the door opens through NBLINE, with a terminal emulator that
// shows what the caller was sent and keeps the raw bytes too.
//
//   CallerTerminal caller;
//   start.env["NBLINE"] = caller.line_path();
//   caller.Type("hello\r");
//   caller.Pump();  EXPECT_TRUE(caller.screen().Contains("..."));
#pragma once

#include <string>
#include <string_view>

#include "harness/vterm_screen.h"

namespace nbtest {

class CallerTerminal {
 public:
  // Throws std::runtime_error when no pty can be made.
  CallerTerminal();
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // The device the door opens as its line.
  const std::string& line_path() const { return path_; }
  void Type(std::string_view bytes);
  // Writes what the line takes now, without waiting; returns how many
  // bytes that was. For a caller sending faster than the line is read.
  std::size_t Offer(std::string_view bytes);
  // Reads what arrived; true when anything did.
  bool Pump();
  // The caller hangs up: the door's side of the line ends.
  void HangUp();

  const VtermScreen& screen() const { return screen_; }
  const std::string& received() const { return received_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  VtermScreen screen_;
  std::string received_;
};

}  // namespace nbtest

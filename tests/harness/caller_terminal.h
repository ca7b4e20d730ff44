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
  enum class Kind {
    kPty,     // a serial terminal: the door opens line_path()
    kSocket,  // a socket pair: the door is handed door_end()
  };
  // Throws std::runtime_error when no pty or socket pair can be made. A
  // terminal that answers replies to the door's queries (where is the
  // cursor?) as a terminal program does; one that does not stays silent.
  explicit CallerTerminal(Kind kind = Kind::kPty, bool answers = false);
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // The device the door opens as its line.
  const std::string& line_path() const { return path_; }
  // The door's side of the line, for handing it over as a descriptor or
  // for reading its settings.
  int door_end() const { return slave_; }
  void Type(std::string_view bytes);
  // Writes what the line takes now, without waiting; returns how many
  // bytes that was. For a caller sending faster than the line is read.
  std::size_t Offer(std::string_view bytes);
  // Reads what arrived; true when anything did.
  bool Pump();
  // The caller's program stops reading (Pump reads nothing) and starts again.
  void StopReading() { reading_ = false; }
  void ResumeReading() { reading_ = true; }
  // The caller hangs up: the door's side of the line ends. A socket's
  // door end may stay the test's, for looking at it afterwards.
  void HangUp(bool keep_door_end = false);

  const VtermScreen& screen() const { return screen_; }
  const std::string& received() const { return received_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  VtermScreen screen_;
  std::string received_;
  bool reading_ = true;
};

}  // namespace nbtest

// Plain text on the local screen, for the messages the program shows the
// sysop before (or besides) the caller's output: "Opening ...",
// "CREATING ...", "DOOR.SYS not found!". No codes are interpreted.
//
// On a headless console, what is written before the logs are open, and
// every report of a failure or refusal at any time, also goes to the
// diagnostic stream (stderr), so that no failure is silent when nobody
// watches the screen. Routine lines ("Opening ...") after that do not: a
// BBS may hand a door the caller's connection as stderr too.
#pragma once

#include <string>
#include <string_view>

namespace nb {

class Platform;

class LocalWriter {
 public:
  explicit LocalWriter(Platform& platform) : platform_(platform) {}

  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  // A line telling of a failure or a refusal: written like WriteLine and,
  // headless, always echoed.
  void WriteReport(std::string_view text);
  // A report that reached the local screen another way (the caller's
  // output mirrors it there): headless, it is echoed.
  void EchoReport(std::string_view text) { Echo(text, true, true); }
  // Called once the logs are open: routine lines are no longer echoed.
  void LogsOpened() { logs_open_ = true; }

 private:
  // Every write: to the screen, then to the diagnostic stream when due.
  void Show(std::string_view text, bool line_end, bool report);
  void Echo(std::string_view text, bool line_end, bool report);

  Platform& platform_;
  bool logs_open_ = false;
  std::string pending_echo_;
};

}  // namespace nb

// Plain text on the local screen, for the messages the program shows the
// sysop before (or besides) the caller's output: "Opening ...",
// "CREATING ...", "DOOR.SYS not found!". No codes are interpreted.
//
// On a headless console, what is written before the logs are open also goes
// to the diagnostic stream, so that no start-up failure is silent.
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
  // Called once the logs are open: the diagnostic echo stops.
  void LogsOpened() { logs_open_ = true; }

 private:
  void Echo(std::string_view text, bool line_end);

  Platform& platform_;
  bool logs_open_ = false;
  std::string pending_echo_;
};

}  // namespace nb

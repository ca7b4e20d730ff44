// Plain text on the local screen, for the messages the program shows the
// sysop before (or besides) the caller's output: "Opening ...",
// "CREATING ...", "DOOR.SYS not found!". No codes are interpreted.
//
// On a headless console everything written here also goes to the
// diagnostic stream (stderr), so that no failure is silent when nobody
// watches the screen.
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
  // A line that reached the local screen another way (the caller's output
  // mirrors it there): on a headless console it goes to the diagnostic
  // stream too.
  void EchoLine(std::string_view text) { Echo(text, true); }

 private:
  void Echo(std::string_view text, bool line_end);

  Platform& platform_;
  std::string pending_echo_;
};

}  // namespace nb

// natterby-bridge's log: NTRBIRC.LOG in DATAPATH, a time-stamped line for
// each thing the bridge does ("MM/DD/YYYY HH:MM:SS: text", CR LF, as the
// doors' logs), and the same text on stderr for the service's journal.
// No password is ever handed to it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace nb::bridge {

inline constexpr const char* kBridgeLogName = "NTRBIRC.LOG";

class BridgeLog {
 public:
  explicit BridgeLog(Platform& platform) : platform_(platform) {}

  // Opens the log in the directory; false, with the reason written to
  // stderr, when it cannot (the bridge then logs to stderr only). A
  // symbolic link at the name is refused, as the doors refuse theirs.
  bool Open(const std::string& data_path);
  void Write(std::string_view text);

 private:
  Platform& platform_;
  std::unique_ptr<AppendFile> file_;
};

}  // namespace nb::bridge

#include "tools/bridge/bridge_log.h"

#include "log/logs.h"
#include "util/format.h"

namespace nb::bridge {

bool BridgeLog::Open(const std::string& data_path) {
  const std::string name = WithBackslash(data_path) + kBridgeLogName;
  if (platform_.files().IsLink(name)) {
    platform_.DiagnosticLine(name + " is a symbolic link: the bridge keeps no log file.");
    return false;
  }
  const int code = platform_.files().OpenAppend(name, &file_);
  if (code != 0) {
    file_.reset();
    platform_.DiagnosticLine("cannot open " + name + " (error " + std::to_string(code) +
                             "): the bridge logs to stderr only.");
    return false;
  }
  Write("---");
  return true;
}

void BridgeLog::Write(std::string_view text) {
  platform_.DiagnosticLine(text);
  if (file_ != nullptr) {
    (void)file_->Append(LogLine(platform_.clock().Now(), text) + "\r\n");
  }
}

}  // namespace nb::bridge

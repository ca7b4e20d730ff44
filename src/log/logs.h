// The node's activity log (NTRBLOG.<node>) and error log (NTRBERR.<node>)
// in the data directory: text lines "MM/DD/YYYY HH:MM:SS: text", CR LF,
// always appended, a "---" line at every start.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace nb {

class LocalWriter;
class ShutdownChain;

// "05" for 5; a longer number keeps its first two digits.
std::string TwoDigits(int n);
// The time stamp and text of one log line, without its line end.
std::string LogLine(const DateTime& now, std::string_view text);

class Logs {
 public:
  Logs(Platform& platform, LocalWriter& local);

  // Registers the logs' shutdown handler, then creates (announcing
  // "CREATING ") and opens both logs unless noLog leaves out the activity
  // log. A failed create or open stops the program with its code.
  void Open(ShutdownChain& chain, const std::string& dataPath, int node, bool noLog);

  // Appends a time-stamped line to the activity log once it is open.
  // Write failures are ignored.
  void LogActivity(std::string_view text);
  // Appends to the error log, then passes the text to LogActivity.
  void LogError(std::string_view text);

  bool activity_log_on() const { return activity_ != nullptr; }
  void Close();

 private:
  std::unique_ptr<AppendFile> OpenLog(const std::string& name);
  void WriteLine(AppendFile* file, std::string_view text);

  Platform& platform_;
  LocalWriter& local_;
  std::unique_ptr<AppendFile> activity_;
  std::unique_ptr<AppendFile> errors_;
};

}  // namespace nb

// The node's activity log (NTRBLOG.<node>) and error log (NTRBERR.<node>)
// in the data directory: text lines "MM/DD/YYYY HH:MM:SS: text", CR LF,
// always appended, a "---" line at every start.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // log. A failed create or open stops the program with its code, but for
  // a symbolic link at a log's name: that log is then not kept, and the
  // local screen and the other log say why.
  void Open(ShutdownChain& chain, const std::string& dataPath, int node, bool noLog);

  // Stops with the code of a failed open, as CheckIo does; when a symbolic
  // link at the name was the cause (files that are written are never
  // reached through one), the error log hears of it first.
  void CheckOpened(int code, const std::string& name);
  // The line that tells of a link at the name, ending in what follows.
  std::string LinkRefusal(const std::string& name, std::string_view outcome);

  // Appends a time-stamped line to the activity log once it is open.
  // Write failures are ignored.
  void LogActivity(std::string_view text);
  // Appends to the error log, then passes the text to LogActivity.
  void LogError(std::string_view text);

  bool activity_log_on() const { return activity_ != nullptr; }
  void Close();

 private:
  std::unique_ptr<AppendFile> OpenLog(const std::string& name, std::string_view what,
                                      std::vector<std::string>* refused);
  void WriteLine(AppendFile* file, std::string_view text);

  Platform& platform_;
  LocalWriter& local_;
  std::unique_ptr<AppendFile> activity_;
  std::unique_ptr<AppendFile> errors_;
};

}  // namespace nb

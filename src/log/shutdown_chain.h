// The chain of shutdown handlers. Each unit that holds a file or a device
// registers a handler as it starts; when the program ends, for whatever
// reason, the handlers run newest first. The first one that runs reports a
// pending error ("Error Type N at XXXX:XXXX") in its own way and the error
// is then cleared, so it is reported exactly once; every handler tidies up
// its unit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/stop.h"

namespace nb {

class Clock;
class LocalWriter;

// How a handler reports a pending error.
enum class ReportStyle {
  kNone,               // reports nothing and leaves the error pending
  kCaller,             // to the caller and the local screen
  kCallerAndLogs,      // as kCaller, and two lines to both logs
  kLocalAndLogs,       // local screen, and two lines to both logs
  kLocalAndLogsTwice,  // as kLocalAndLogs, and the activity log again
  kLocal,              // local screen only
};

struct ShutdownHandler {
  std::string unit;
  ReportStyle style = ReportStyle::kNone;
  // Runs before the report (the user and node files write back first).
  std::function<void(const PendingError&)> before_report;
  // Runs after the report.
  std::function<void()> after_report;
};

// "Error Type 2 at 3A41:0057".
std::string ErrorReportText(const PendingError& error);

class ShutdownChain {
 public:
  ShutdownChain(Clock& clock, LocalWriter& local);

  void Register(ShutdownHandler handler);

  // Where reports go once the units exist. Until set, caller reports go to
  // the local screen and log lines go nowhere.
  void SetCallerOutput(std::function<void(std::string_view line)> send_line);
  // A handler's word to the caller (and the local screen), as reports go.
  void TellCaller(std::string_view line);
  void SetLogs(std::function<void(std::string_view)> log_error,
               std::function<void(std::string_view)> log_activity);

  // Runs every handler newest first. A handler that stops the program
  // itself (a failed write-back) skips the rest of its work and leaves its
  // error pending for the next handler.
  void Run(PendingError error);

  std::size_t size() const { return handlers_.size(); }

 private:
  void Report(const ShutdownHandler& handler, const PendingError& error);

  Clock& clock_;
  LocalWriter& local_;
  std::vector<ShutdownHandler> handlers_;
  std::function<void(std::string_view)> send_line_;
  std::function<void(std::string_view)> log_error_;
  std::function<void(std::string_view)> log_activity_;
};

}  // namespace nb

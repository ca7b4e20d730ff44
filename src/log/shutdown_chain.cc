#include "log/shutdown_chain.h"

#include "log/local_writer.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

std::string LocationText(const PendingError& error) {
  return HexWord(error.location.unit) + ":" + HexWord(error.location.line);
}

bool ReportsToLogs(ReportStyle style) {
  return style == ReportStyle::kCallerAndLogs || style == ReportStyle::kLocalAndLogs ||
         style == ReportStyle::kLocalAndLogsTwice;
}

}  // namespace

std::string ErrorReportText(const PendingError& error) {
  return "Error Type " + NumberText(error.code) + " at " + LocationText(error);
}

ShutdownChain::ShutdownChain(Clock& clock, LocalWriter& local) : clock_(clock), local_(local) {}

void ShutdownChain::Register(ShutdownHandler handler) {
  handlers_.push_back(std::move(handler));
}

void ShutdownChain::SetCallerOutput(std::function<void(std::string_view)> send_line) {
  send_line_ = std::move(send_line);
}

void ShutdownChain::TellCaller(std::string_view line) {
  if (send_line_) {
    send_line_(line);
    local_.EchoReport(line);
  } else {
    local_.WriteReport(line);
  }
}

void ShutdownChain::SetLogs(std::function<void(std::string_view)> log_error,
                            std::function<void(std::string_view)> log_activity) {
  log_error_ = std::move(log_error);
  log_activity_ = std::move(log_activity);
}

void ShutdownChain::Run(PendingError error) {
  while (!handlers_.empty()) {
    // Taken off the chain before it runs, so a handler runs at most once
    // even if it stops the program itself.
    ShutdownHandler handler = std::move(handlers_.back());
    handlers_.pop_back();
    try {
      if (handler.before_report) {
        handler.before_report(error);
      }
      if (handler.style != ReportStyle::kNone && error.pending()) {
        Report(handler, error);
      }
      if (handler.after_report) {
        handler.after_report();
      }
      if (handler.style != ReportStyle::kNone) {
        // Each reporting handler ends the program with code 0, which
        // clears the error: it is reported exactly once.
        error.Clear();
      }
    } catch (const std::exception& failure) {
      // A failed write-back or close (or the library failing): the rest of
      // this handler is skipped and the next one reports the new error.
      error = ErrorOfException(failure);
    }
  }
}

void ShutdownChain::Report(const ShutdownHandler& handler, const PendingError& error) {
  const std::string line = ErrorReportText(error);
  const bool to_caller =
      handler.style == ReportStyle::kCaller || handler.style == ReportStyle::kCallerAndLogs;
  if (to_caller) {
    TellCaller(line);
  } else {
    local_.WriteReport(line);
  }
  if (ReportsToLogs(handler.style) && log_error_) {
    const std::string first = "Error Type " + NumberText(error.code) + " at: ";
    const std::string second = LocationText(error);
    log_error_(first);
    log_error_(second);
    if (handler.style == ReportStyle::kLocalAndLogsTwice && log_activity_) {
      log_activity_(first);
      log_activity_(second);
    }
  }
  clock_.PauseMs(1000);
}

}  // namespace nb

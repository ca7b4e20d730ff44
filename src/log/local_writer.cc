/*
 * Puts plain text on the local screen and, on a headless console, gathers it into whole lines for
 * the diagnostic stream.
 */
#include "log/local_writer.h"

#include "platform/platform.h"

namespace nb {

void LocalWriter::Write(std::string_view text) {
  Show(text, false, false);
}

void LocalWriter::WriteLine(std::string_view text) {
  Show(text, true, false);
}

void LocalWriter::WriteReport(std::string_view text) {
  Show(text, true, true);
}

void LocalWriter::Show(std::string_view text, bool line_end, bool report) {
  Console& console = platform_.console();
  console.screen().Write(text);
  if (line_end) {
    console.screen().NewLine();
  }
  console.Refresh();
  Echo(text, line_end, report);
}

void LocalWriter::Echo(std::string_view text, bool line_end, bool report) {
  if (!platform_.console().headless() || (logs_open_ && !report)) {
    return;
  }
  // Text without a line end waits here, so Write("Opening ") and a WriteLine with the name come
  // out as one diagnostic line.
  pending_echo_.append(text);
  if (line_end) {
    platform_.DiagnosticLine(pending_echo_);
    pending_echo_.clear();
  }
}

}  // namespace nb

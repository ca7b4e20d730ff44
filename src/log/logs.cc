/*
 * Keeps an activity log and an error log for a node, stamping each entry with the time. Open ties
 * both to the shutdown chain, which reports through them and closes them at the end; errors are
 * written to both.
 */
#include "log/logs.h"

#include "log/local_writer.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "util/text.h"

namespace nb {

// Pads or cuts to two characters: 7 gives "07" and 123 gives "12".
std::string TwoDigits(int n) {
  std::string text = NumberText(n);
  if (text.size() == 1) {
    return "0" + text;
  }
  return text.substr(0, 2);
}

std::string LogLine(const DateTime& now, std::string_view text) {
  return TwoDigits(now.month) + "/" + TwoDigits(now.day) + "/" + NumberText(now.year) + " " +
         TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second) + ": " +
         CutText(text);
}

Logs::Logs(Platform& platform, LocalWriter& local) : platform_(platform), local_(local) {}

// The handler is registered before a file is opened, so a stop during opening still finds Close.
// The callbacks hold this object's address, so it must outlive their use.
void Logs::Open(ShutdownChain& chain, const std::string& dataPath, int node, bool noLog) {
  chain.Register(ShutdownHandler{
      .unit = "logs",
      .style = ReportStyle::kLocalAndLogsTwice,
      .before_report = nullptr,
      .after_report = [this] { Close(); },
  });
  chain.SetLogs([this](std::string_view text) { LogError(text); },
                [this](std::string_view text) { LogActivity(text); });
  const std::string number = NumberText(node);
  if (!noLog) {
    activity_ = OpenLog(dataPath + "NTRBLOG." + number);
  }
  errors_ = OpenLog(dataPath + "NTRBERR." + number);
}

std::unique_ptr<AppendFile> Logs::OpenLog(const std::string& name) {
  FileSystem& files = platform_.files();
  if (!files.IsPresent(name)) {
    local_.WriteLine("CREATING " + files.HostPath(name));
  }
  local_.WriteLine("Opening " + files.HostPath(name));
  std::unique_ptr<AppendFile> file;
  CheckIo(files.OpenAppend(name, &file));
  CheckIo(file->Append("---\r\n"));
  return file;
}

void Logs::WriteLine(AppendFile* file, std::string_view text) {
  // A null file is normal: with noLog, before Open and after Close.
  if (file == nullptr) {
    return;
  }
  // A failed log write must not end the session: the result is ignored.
  (void)file->Append(LogLine(platform_.clock().Now(), text) + "\r\n");
}

void Logs::LogActivity(std::string_view text) {
  WriteLine(activity_.get(), text);
}

void Logs::LogError(std::string_view text) {
  WriteLine(errors_.get(), text);
  // Without an activity log this second write does nothing.
  LogActivity(text);
}

void Logs::Close() {
  activity_.reset();
  errors_.reset();
}

}  // namespace nb

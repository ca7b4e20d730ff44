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
  std::vector<std::string> refused;
  if (!noLog) {
    activity_ = OpenLog(dataPath + "NTRBLOG." + number, "activity log", &refused);
  }
  errors_ = OpenLog(dataPath + "NTRBERR." + number, "error log", &refused);
  // Told once both had their chance, so that the one kept hears of it.
  for (const std::string& line : refused) {
    local_.WriteLine(line);
    LogError(line);
  }
}

// A link at a log's name may lead to any file the door can write: the
// session goes on without that log rather than append to it.
std::unique_ptr<AppendFile> Logs::OpenLog(const std::string& name, std::string_view what,
                                          std::vector<std::string>* refused) {
  FileSystem& files = platform_.files();
  const FileSystem::Presence log = files.Look(name);
  if (!log.present) {
    local_.WriteLine("CREATING " + log.host_path);
  }
  local_.WriteLine("Opening " + log.host_path);
  std::unique_ptr<AppendFile> file;
  const int code = files.OpenAppend(name, &file);
  if (code != 0 && files.IsLink(name)) {
    refused->push_back(LinkRefusal(name, "the " + std::string(what) + " is not kept."));
    return nullptr;
  }
  CheckIo(code);
  CheckIo(file->Append("---\r\n"));
  return file;
}

std::string Logs::LinkRefusal(const std::string& name, std::string_view outcome) {
  return platform_.files().HostPath(name) +
         " is a symbolic link, which is not followed: " + std::string(outcome);
}

void Logs::CheckOpened(int code, const std::string& name) {
  if (code != 0 && platform_.files().IsLink(name)) {
    LogError(LinkRefusal(name, "the file is not opened."));
  }
  CheckIo(code);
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

// Test scaffolding for the shared files: one node's units over a host, and a
// host whose files are real (for tests with several processes).
#pragma once

#include <memory>
#include <string>

#include "config/drop_file.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/fake_platform.h"
#include "platform/posix_files.h"
#include "shared/shared_files.h"

namespace nb::testing {

inline Settings TestSettings() {
  Settings settings;
  settings.msgPath = "/msg/";
  settings.dataPath = "/data/";
  settings.msgRecords = 10;
  settings.nodeRecords = 4;
  settings.streamLength = 32;
  return settings;
}

inline DropFile TestDropFile(int node, const std::string& name = "John Smith") {
  DropFile drop;
  drop.node = node;
  drop.callerName = name;
  drop.timeLeft = 3600;
  drop.age = 30;
  drop.security = 50;
  drop.lines[11] = "Springfield";
  drop.lines[33] = "/bbs/main";
  drop.lines[34] = "/bbs/gen";
  return drop;
}

// The files of a real directory, with a fake clock and console.
class RealFilesPlatform : public Platform {
 public:
  RealFilesPlatform() : files_([](const std::string&) { return std::string(); }) {}
  Clock& clock() override { return clock_; }
  FileSystem& files() override { return files_; }
  Console& console() override { return console_; }
  void OpenConsole(bool) override {}
  std::string GetEnv(const std::string&) override { return {}; }
  void WatchDirectory(const std::string&) override {}
  void WaitForEvent(int) override {}
  void DiagnosticLine(std::string_view) override {}

 private:
  FakeClock clock_;
  PosixFileSystem files_;
  FakeConsole console_;
};

// One node: its screen writer, logs, shutdown chain and shared files.
struct TestNode {
  TestNode(Platform& host, Settings node_settings, DropFile node_drop)
      : settings(std::move(node_settings)),
        drop(std::move(node_drop)),
        local(host),
        logs(host, local),
        chain(host.clock(), local),
        files(host, local, logs, settings, drop) {
    logs.Open(chain, settings.dataPath, drop.node, false);
  }

  // Runs fn, returning the stop it ended with (nothing pending when none).
  template <typename Fn>
  PendingError Run(Fn fn) {
    try {
      fn();
    } catch (const StopProgram& stop) {
      return stop.error();
    }
    return PendingError{};
  }
  PendingError Start() {
    return Run([&] { files.Open(chain); });
  }
  void Shutdown(const PendingError& error = PendingError{}) { chain.Run(error); }

  Settings settings;
  DropFile drop;
  LocalWriter local;
  Logs logs;
  ShutdownChain chain;
  SharedFiles files;
};

}  // namespace nb::testing

namespace nb::testing {

// Every row of the fake's screen, trailing blanks cut, one per line.
inline std::string ScreenText(FakePlatform& host) {
  std::string text;
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string line = host.console().ScreenRow(row);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

// The logs of a node under TestSettings' data directory.
inline std::string ActivityLog(FakePlatform& host, int node) {
  return host.files().FileBytes("/data/NTRBLOG." + std::to_string(node));
}
inline std::string ErrorLog(FakePlatform& host, int node) {
  return host.files().FileBytes("/data/NTRBERR." + std::to_string(node));
}

inline int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace nb::testing

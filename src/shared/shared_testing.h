// Test scaffolding for the shared files: one node's units over a host, and a
// host whose files are real (for tests with several processes).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "config/drop_file.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/posix/posix_files.h"
#include "platform/testing/fake_platform.h"
#include "shared/shared_files.h"

namespace nb::test {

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

// A fake clock whose pauses also pass for real: a node that waits for a
// lock another process holds must give that process time to let it go.
class SleepingFakeClock : public FakeClock {
 public:
  void PauseMs(int milliseconds) override {
    FakeClock::PauseMs(milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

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
  SleepingFakeClock clock_;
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

}  // namespace nb::test

namespace nb::test {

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

}  // namespace nb::test

namespace nb::test {

// NTRBUSER.DTA and NTRBUSER.IDX holding one caller who was here before.
struct StoredCaller {
  std::string data;
  std::string index;
};
inline StoredCaller StoredCallerFiles(const std::string& handle, const std::string& real_name) {
  UserRecord user;
  user.handle = handle;
  user.realName = real_name;
  user.age = 30;
  user.linesLeft = -1;
  UserIndexRecord index;
  index.handle = handle;
  index.realName = real_name;
  const UserBytes data = EncodeUserRecord(user);
  const UserIndexBytes entry = EncodeUserIndexRecord(index);
  return {std::string(data.begin(), data.end()), std::string(entry.begin(), entry.end())};
}

// The shared files' host paths under TestSettings.
inline constexpr char kNodePath[] = "/msg/NTRBNODE.DTA";
inline constexpr char kRingPath[] = "/msg/NTRBMSGS.DTA";
inline constexpr char kStreamPath[] = "/msg/NTRBSTRM.DTA";
inline constexpr char kIndexPath[] = "/data/NTRBUSER.IDX";
inline constexpr char kDataPath[] = "/data/NTRBUSER.DTA";

// The fixture of the shared-file tests: a fake host with the message and
// data directories and the BBS's two (DOOR.SYS lines 33 and 34), nodes
// made on it, and the stored records read back.
class SharedFilesFixture : public ::testing::Test {
 protected:
  SharedFilesFixture() {
    for (const char* directory : {"/msg", "/data", "/bbs/main", "/bbs/gen"}) {
      host_.files().AddDirectory(directory);
    }
  }

  std::unique_ptr<TestNode> MakeNode(int node, const std::string& name = "John Smith",
                                     Settings settings = TestSettings()) {
    return std::make_unique<TestNode>(host_, std::move(settings), TestDropFile(node, name));
  }
  // A node on which only `start` has run (one unit's start-up), which
  // must not stop.
  template <typename Start>
  std::unique_ptr<TestNode> NodeWith(int node, Start start, Settings settings = TestSettings()) {
    auto n = MakeNode(node, "John Smith", std::move(settings));
    EXPECT_FALSE(n->Run([&] { start(*n); }).pending());
    return n;
  }

  NodeRecord StoredNode(int node) {
    NodeBytes raw{};
    const std::string bytes = StoredNodeBytes(node);
    std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
    return DecodeNodeRecord(raw);
  }
  // Writes node n's record as another program would, holding no lock.
  void SetStoredNode(int node, const NodeRecord& record) {
    std::string bytes = host_.files().FileBytes(kNodePath);
    const NodeBytes raw = EncodeNodeRecord(record);
    std::copy(raw.begin(), raw.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(node - 1) * kNodeRecordSize);
    host_.files().SetFile(kNodePath, bytes);
  }
  // A caller in the main channel, as a program that predates the writer's
  // marks leaves its record.
  static NodeRecord OlderWritersRecord(const std::string& name) {
    NodeRecord record;
    record.userName = record.realName = name;
    record.set_session_state(SessionState::InChannel);
    return record;
  }
  std::string StoredNodeBytes(int node) {
    const std::string bytes = host_.files().FileBytes(kNodePath);
    const std::size_t at = static_cast<std::size_t>(node - 1) * kNodeRecordSize;
    return at < bytes.size() ? bytes.substr(at, kNodeRecordSize) : std::string();
  }
  UserRecord StoredUser(int record = 0) {
    const std::string bytes = host_.files().FileBytes(kDataPath);
    UserBytes raw{};
    std::copy_n(bytes.begin() + record * kUserRecordSize, kUserRecordSize, raw.begin());
    return DecodeUserRecord(raw);
  }
  UserIndexRecord StoredIndex(int record) {
    const std::string bytes = host_.files().FileBytes(kIndexPath);
    UserIndexBytes raw{};
    std::copy_n(bytes.begin() + record * kUserIndexRecordSize, kUserIndexRecordSize, raw.begin());
    return DecodeUserIndexRecord(raw);
  }
  std::size_t Users() { return host_.files().FileBytes(kIndexPath).size() / kUserIndexRecordSize; }
  MessageRecord StoredSlot(int slot) {
    const std::string bytes = host_.files().FileBytes(kRingPath);
    MessageBytes raw{};
    std::copy_n(bytes.begin() + slot * kMessageRecordSize, kMessageRecordSize, raw.begin());
    return DecodeMessageRecord(raw);
  }
  std::string Log(int node) { return ActivityLog(host_, node); }
  std::string ErrorLog(int node) { return test::ErrorLog(host_, node); }

  FakePlatform host_;
};

}  // namespace nb::test

// A whole door in a process of its own on the real host layer, beside
// another process appending to the same message ring, as two nodes are.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "config/door_sys_writer.h"
#include "platform/host/posix_platform.h"
#include "platform/testing/forwarding_platform.h"
#include "session/door.h"
#include "shared/shared_testing.h"
#include "util/temp_dir_testing.h"

namespace nb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The real host, telling a pipe the door's read position of the message
// ring each time the door goes idle.
class ReportsLastRead : public ForwardingPlatform {
 public:
  ReportsLastRead(Platform& target, int fd) : ForwardingPlatform(target), fd_(fd) {}
  void WaitForEvent(int ms) override {
    if (door != nullptr) {
      const std::int32_t last_read = door->shared().messages().last_read();
      (void)!write(fd_, &last_read, sizeof last_read);
    }
    ForwardingPlatform::WaitForEvent(ms);
  }
  Door* door = nullptr;

 private:
  int fd_;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class DoorProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "node1");
    fs::create_directories(root_ / "data");
    fs::copy_file(fs::path(NB_SHIPPED_DATA_DIR) / "NTRBPRO.DAT", root_ / "data" / "NTRBPRO.DAT");
    WriteFile(root_ / "NATTERBY.CFG", "DATAPATH " + (root_ / "data").string() + "\nMSGPATH  " +
                                          (root_ / "data").string() +
                                          "\nNODEREC  4\nMSGREC   20\n");
    const std::string drop = door_sys::DoorSysText({
        {door_sys::kCallerName, "Ann Able"},
        {door_sys::kGeneralDirectory, root_.string()},
    });
    WriteFile(root_ / "node1" / "DOOR.SYS", drop);
    WriteFile(root_ / "node1" / "USERINFO.DAT", "x\r\n");
    // A caller who was here before: no first-visit questions.
    const test::StoredCaller caller = test::StoredCallerFiles("Ann Able", "Ann Able");
    WriteFile(root_ / "data" / "NTRBUSER.DTA", caller.data);
    WriteFile(root_ / "data" / "NTRBUSER.IDX", caller.index);
  }

  // The newest position the door reported within the time; -1 for none.
  std::int32_t ReportedUntil(int fd, std::int32_t wanted, std::chrono::milliseconds limit) {
    std::int32_t latest = -1;
    const auto deadline = Clock::now() + limit;
    while (latest != wanted && Clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 50) == 1) {
        std::int32_t value;
        if (read(fd, &value, sizeof value) == sizeof value) {
          latest = value;
        }
      }
    }
    return latest;
  }

  test::TempDir root_{"nbdoor"};
};

TEST_F(DoorProcessesTest, LastReadFollowsWhatAnotherNodeAppends) {
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  const pid_t door_pid = fork();
  if (door_pid == 0) {
    close(reports[0]);
    if (chdir((root_ / "node1").c_str()) != 0) {
      _exit(2);
    }
    setenv("NBCONSOLE", "none", 1);
    auto real = MakePosixPlatform();
    ReportsLastRead host(*real, reports[1]);
    Door door(host);
    host.door = &door;
    door.Run();
    _exit(0);
  }
  close(reports[1]);

  // The door reads its own arrival and goes idle at slot 1.
  EXPECT_EQ(ReportedUntil(reports[0], 1, std::chrono::seconds(10)), 1);

  test::RealFilesPlatform other_host;
  Settings settings = test::TestSettings();
  settings.msgPath = settings.dataPath = (root_ / "data").string() + "/";
  settings.msgRecords = 20;
  test::TestNode other(other_host, settings, test::TestDropFile(2));
  other.files.messages().Open(other.chain);
  for (int n = 1; n <= 3; ++n) {
    other.files.messages().PostMessage(MsgSay, "Bob", "", 0, 0, "hello");
    // Woken by the change, the door reads the message within moments.
    EXPECT_EQ(ReportedUntil(reports[0], 1 + n, std::chrono::seconds(5)), 1 + n);
  }
  // Past the end of the ring and round again.
  for (int n = 0; n < 20; ++n) {
    other.files.messages().PostMessage(MsgSay, "Bob", "", 0, 0, "again");
  }
  EXPECT_EQ(ReportedUntil(reports[0], (4 + 20 - 1) % 19 + 1, std::chrono::seconds(5)),
            (4 + 20 - 1) % 19 + 1);

  kill(door_pid, SIGTERM);
  int status = 0;
  waitpid(door_pid, &status, 0);
  close(reports[0]);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nb

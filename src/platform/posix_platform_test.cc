#include "platform/posix_platform.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace nb {
namespace {

namespace fs = std::filesystem;

TEST(PosixPlatformTest, ClockReadsLocalTime) {
  auto host = MakePosixPlatform();
  const DateTime now = host->clock().Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 59);
  EXPECT_LE(now.hundredths, 99);
  const auto start = std::chrono::steady_clock::now();
  host->clock().PauseMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PosixPlatformTest, EnvironmentAndDriveMapping) {
  char pattern[] = "/tmp/nbhost-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  std::ofstream(root / "Door.Sys") << "COM0:\r\n";
  setenv("NBDRIVE_Q", root.c_str(), 1);
  auto host = MakePosixPlatform();
  EXPECT_EQ(host->GetEnv("NBDRIVE_Q"), root.string());
  EXPECT_EQ(host->GetEnv("NB_SURELY_UNSET_VARIABLE"), "");
  EXPECT_TRUE(host->files().IsPresent("Q:\\DOOR.SYS"));
  EXPECT_EQ(host->files().HostPath("q:door.sys"), (root / "Door.Sys").string());
  unsetenv("NBDRIVE_Q");
  fs::remove_all(root);
}

TEST(PosixPlatformTest, HeadlessConsoleAndEventWait) {
  char pattern[] = "/tmp/nbhost-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  setenv("NBCONSOLE", "none", 1);
  auto host = MakePosixPlatform();
  EXPECT_TRUE(host->console().headless());
  host->OpenConsole(false);
  EXPECT_TRUE(host->console().headless());
  EXPECT_FALSE(host->console().KeyWaiting());
  EXPECT_EQ(host->console().ReadKey(), 0);
  host->console().screen().Write("memory only");
  host->console().Refresh();
  EXPECT_EQ(host->console().screen().RowText(1).substr(0, 11), "memory only");

  host->WatchDirectory(root.string());
  std::ofstream(root / "NTRBMSGS.DTA") << "m";
  const auto start = std::chrono::steady_clock::now();
  host->WaitForEvent(20000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  unsetenv("NBCONSOLE");
  fs::remove_all(root);
}

TEST(PosixPlatformTest, AMissingDisplayFileIsFoundOnceItIsMade) {
  char pattern[] = "/tmp/nbhost-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  setenv("NBCONSOLE", "none", 1);
  auto host = MakePosixPlatform();
  const std::string name = (root / "R-PROMPT.BBS").string();
  EXPECT_FALSE(host->files().IsRegularFile(name));
  EXPECT_FALSE(host->files().IsRegularFile(name));  // from the cache, unlooked
  std::ofstream(root / "r-prompt.bbs") << "Say something:";
  // The directory's watch ends the wait and the name is looked for anew.
  const auto start = std::chrono::steady_clock::now();
  host->WaitForEvent(20000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(host->files().IsRegularFile(name));
  EXPECT_EQ(host->files().HostPath(name), (root / "r-prompt.bbs").string());
  unsetenv("NBCONSOLE");
  fs::remove_all(root);
}

}  // namespace
}  // namespace nb

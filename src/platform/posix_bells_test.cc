/*
 * Runs bells in a temporary directory with live EventWaiters, so a ring travels through a file's
 * times to the wait of whoever listens. Listen comes before Ring, because ringing a bell that has
 * no file is silently dropped. The other cases put a FIFO, a link or a plain file where a bell or
 * the directory belongs.
 */
#include "platform/posix_bells.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/event_waiter.h"

namespace nb {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A deadline that a working wait never reaches.
constexpr int kNever = 20000;

class PosixBellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nbbell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Calls within one test share the directory, since Open accepts one that exists. A null waiter
  // gives bells that can ring but not listen.
  std::unique_ptr<PosixBells> Open(EventWaiter* waiter) {
    std::string why;
    auto bells = PosixBells::Open((dir_ / "NTRBBELL").string(), waiter, &why);
    EXPECT_NE(bells, nullptr) << why;
    return bells;
  }
  fs::path dir_;
};

TEST_F(PosixBellsTest, ARingEndsTheWaitOfItsListenersOnly) {
  EventWaiter listener;
  EventWaiter other;
  auto bells = Open(&listener);
  auto others = Open(&other);
  bells->Listen("C1", true);
  others->Listen("C2", true);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "NTRBBELL" / "C1"));
  EXPECT_FALSE(bells->TakeRung());

  auto ringer = Open(nullptr);
  ringer->Ring("C1");
  const auto start = Clock::now();
  // The ring came before this wait, so the change must already be queued on the watch; a lost one
  // would run to 20 seconds and break the 5 second bound.
  listener.Wait(kNever, -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(bells->TakeRung());
  EXPECT_FALSE(bells->TakeRung());  // once
  other.Wait(50, -1);
  EXPECT_FALSE(others->TakeRung());

  // A bell nobody listens to is not made by ringing it.
  ringer->Ring("C3");
  EXPECT_FALSE(fs::exists(dir_ / "NTRBBELL" / "C3"));
  bells->Listen("C1", false);
  // C1 still exists, so its times do change; the silence comes from the dropped watch.
  ringer->Ring("C1");
  listener.Wait(50, -1);
  EXPECT_FALSE(bells->TakeRung());
  bells->Remove("C1");
  EXPECT_FALSE(fs::exists(dir_ / "NTRBBELL" / "C1"));
}

TEST_F(PosixBellsTest, WhatStandsInPlaceOfABellNeitherBlocksNorIsFollowed) {
  EventWaiter waiter;
  auto bells = Open(&waiter);
  const fs::path bell_dir = dir_ / "NTRBBELL";
  // With no reader on the FIFO, a blocking write-only open would hang in Listen.
  ASSERT_EQ(mkfifo((bell_dir / "C4").c_str(), 0664), 0);
  std::ofstream(dir_ / "target") << "keep";
  fs::create_symlink(dir_ / "target", bell_dir / "C5");
  const auto before = fs::last_write_time(dir_ / "target");
  bells->Listen("C4", true);
  bells->Ring("C4");
  bells->Listen("C5", true);
  bells->Ring("C5");
  EXPECT_EQ(fs::last_write_time(dir_ / "target"), before);
  std::ifstream in(dir_ / "target");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(PosixBellsTest, AFileInPlaceOfTheDirectoryIsRefusedWithTheReason) {
  std::ofstream(dir_ / "NTRBBELL") << "not a directory";
  std::string why;
  EXPECT_EQ(PosixBells::Open((dir_ / "NTRBBELL").string(), nullptr, &why), nullptr);
  EXPECT_THAT(why, HasSubstr("is not a directory"));
  // mkdir makes one level only, so a missing parent gives the other reason.
  EXPECT_EQ(PosixBells::Open((dir_ / "missing" / "NTRBBELL").string(), nullptr, &why), nullptr);
  EXPECT_THAT(why, HasSubstr("cannot make"));
}

}  // namespace
}  // namespace nb

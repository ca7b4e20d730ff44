#include "platform/posix/posix_bells.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/event_waiter.h"
#include "util/temp_dir_testing.h"

namespace nb {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A deadline that a working wait never reaches.
constexpr int kNever = 20000;

class PosixBellsTest : public ::testing::Test {
 protected:
  std::unique_ptr<PosixBells> Open(EventWaiter* waiter) {
    std::string why;
    auto bells = PosixBells::Open((dir_ / "NTRBBELL").string(), waiter, &why);
    EXPECT_NE(bells, nullptr) << why;
    return bells;
  }
  test::TempDir dir_{"nbbell"};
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
  ringer->Ring("C1");
  listener.Wait(50, -1);
  EXPECT_FALSE(bells->TakeRung());
  bells->Remove("C1");
  EXPECT_FALSE(fs::exists(dir_ / "NTRBBELL" / "C1"));
}

// A bell removed or moved away (a clean-up of the directory, or of the
// whole directory) is told, and listening anew makes it and hears it again.
TEST_F(PosixBellsTest, ABellThatWentIsToldAndListeningAnewMakesItAgain) {
  const fs::path bell_dir = dir_ / "NTRBBELL";
  const std::function<void()> clean_ups[] = {
      [&] { fs::remove(bell_dir / "C1"); },
      [&] { fs::rename(bell_dir / "C1", dir_ / "moved"); },
      [&] { fs::remove_all(bell_dir); },
  };
  for (std::size_t i = 0; i < std::size(clean_ups); ++i) {
    SCOPED_TRACE(i);
    EventWaiter listener;
    auto bells = Open(&listener);
    auto ringer = Open(nullptr);
    bells->Listen("C1", true);
    EXPECT_FALSE(bells->TakeGone());
    clean_ups[i]();
    listener.Wait(kNever, -1);
    (void)bells->TakeRung();
    EXPECT_TRUE(bells->TakeGone());
    EXPECT_FALSE(bells->TakeGone());  // once
    ringer->Ring("C1");
    listener.Wait(50, -1);
    EXPECT_FALSE(bells->TakeRung());

    bells->Listen("C1", false);
    bells->Listen("C1", true);
    EXPECT_TRUE(fs::is_regular_file(bell_dir / "C1"));
    ringer->Ring("C1");
    listener.Wait(kNever, -1);
    EXPECT_TRUE(bells->TakeRung());
    EXPECT_FALSE(bells->TakeGone());
    fs::remove(dir_ / "moved");
  }
}

TEST_F(PosixBellsTest, WhatStandsInPlaceOfABellNeitherBlocksNorIsFollowed) {
  EventWaiter waiter;
  auto bells = Open(&waiter);
  const fs::path bell_dir = dir_ / "NTRBBELL";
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

// A link planted at a bell's name is watched as the link itself: what
// happens to the file it names rings nothing, and a ring of the bell is
// still heard.
TEST_F(PosixBellsTest, ALinkAtABellsNameIsWatchedAsTheLink) {
  EventWaiter listener;
  auto bells = Open(&listener);
  ASSERT_NE(bells, nullptr);
  std::ofstream(dir_ / "target") << "named by the link";
  fs::create_symlink(dir_ / "target", dir_ / "NTRBBELL" / "C5");
  bells->Listen("C5", true);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "target").c_str(), nullptr, 0), 0);
  // A wake descriptor ready after the change ends the wait, which takes
  // every change queued before it.
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  listener.AddWakeDescriptor(wake[0]);
  listener.Wait(kNever, -1);
  listener.RemoveWakeDescriptor(wake[0]);
  close(wake[0]);
  close(wake[1]);
  EXPECT_FALSE(bells->TakeRung());
  bells->Ring("C5");
  listener.Wait(kNever, -1);
  EXPECT_TRUE(bells->TakeRung());
}

// The sysop may place the bells' directory elsewhere and link to it.
TEST_F(PosixBellsTest, TheBellsDirectoryMayBeALink) {
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "NTRBBELL");
  EventWaiter listener;
  auto bells = Open(&listener);
  ASSERT_NE(bells, nullptr);
  bells->Listen("C1", true);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "elsewhere" / "C1"));
  Open(nullptr)->Ring("C1");
  listener.Wait(kNever, -1);
  EXPECT_TRUE(bells->TakeRung());
}

TEST_F(PosixBellsTest, TheDirectoryIsMadeOnceAndSaysSo) {
  std::string why;
  bool made = false;
  EXPECT_NE(PosixBells::Open((dir_ / "NTRBBELL").string(), nullptr, &why, &made), nullptr);
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir_ / "NTRBBELL"));
  EXPECT_NE(PosixBells::Open((dir_ / "NTRBBELL").string(), nullptr, &why, &made), nullptr);
  EXPECT_FALSE(made);
}

TEST_F(PosixBellsTest, AFileInPlaceOfTheDirectoryIsRefusedWithTheReason) {
  std::ofstream(dir_ / "NTRBBELL") << "not a directory";
  std::string why;
  EXPECT_EQ(PosixBells::Open((dir_ / "NTRBBELL").string(), nullptr, &why), nullptr);
  EXPECT_THAT(why, HasSubstr("is not a directory"));
  EXPECT_EQ(PosixBells::Open((dir_ / "missing" / "NTRBBELL").string(), nullptr, &why), nullptr);
  EXPECT_THAT(why, HasSubstr("cannot make"));
}

}  // namespace
}  // namespace nb

#include "platform/posix/event_waiter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "util/temp_dir_testing.h"

namespace nb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long one wait took, in milliseconds.
long TimedWait(EventWaiter& waiter, int timeout_ms, int console_fd = -1) {
  const auto start = Clock::now();
  waiter.Wait(timeout_ms, console_fd);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class EventWaiterTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"nbwait"};
};

// The long timeouts below are deadlines that a working wait never reaches.
constexpr int kNever = 20000;

TEST_F(EventWaiterTest, ChangeInWatchedDirectoryEndsTheWait) {
  EventWaiter waiter;
  ASSERT_TRUE(waiter.Watch(dir_.string()));
  EXPECT_FALSE(waiter.polling());
  std::ofstream(dir_ / "NTRBMSGS.DTA") << "x";
  EXPECT_LT(TimedWait(waiter, kNever), kNever / 2);
  // The changes were drained: the next wait sleeps its full time.
  EXPECT_GE(TimedWait(waiter, 30), 25);
  {
    std::ofstream append(dir_ / "NTRBMSGS.DTA", std::ios::app);
    append << "y";
  }
  EXPECT_LT(TimedWait(waiter, kNever), kNever / 2);
}

TEST_F(EventWaiterTest, NamesThatAppearAreReportedAndWritesAreNot) {
  std::ofstream(dir_ / "NTRBLOG.1") << "first line\n";
  EventWaiter waiter;
  ASSERT_TRUE(waiter.WatchNames(dir_.string()));
  EXPECT_TRUE(waiter.WatchNames(dir_.string()));  // once is enough
  EXPECT_FALSE(waiter.WatchNames((dir_ / "missing").string()));
  // A log line appended is no new name: the wait sleeps on, nothing reported.
  {
    std::ofstream append(dir_ / "NTRBLOG.1", std::ios::app);
    append << "second line\n";
  }
  EXPECT_GE(TimedWait(waiter, 30), 25);
  EXPECT_FALSE(waiter.TakeNamesChanged());
  // A display file made, or one moved in, ends the wait and is reported once.
  std::ofstream(dir_ / "R-PROMPT.BBS") << "x";
  EXPECT_LT(TimedWait(waiter, kNever), kNever / 2);
  EXPECT_TRUE(waiter.TakeNamesChanged());
  EXPECT_FALSE(waiter.TakeNamesChanged());
  std::ofstream(dir_ / "made.tmp") << "y";
  waiter.Wait(0, -1);
  EXPECT_TRUE(waiter.TakeNamesChanged());
  fs::rename(dir_ / "made.tmp", dir_ / "R-KILLIN.BBS");
  EXPECT_LT(TimedWait(waiter, kNever), kNever / 2);
  EXPECT_TRUE(waiter.TakeNamesChanged());
  EXPECT_FALSE(waiter.polling());
}

TEST_F(EventWaiterTest, UnwatchableDirectoryFallsBackToShortPolls) {
  EventWaiter waiter;
  EXPECT_FALSE(waiter.Watch((dir_ / "missing").string()));
  EXPECT_TRUE(waiter.polling());
  const long waited = TimedWait(waiter, kNever);
  EXPECT_GE(waited, EventWaiter::kPollIntervalMs - 5);
  EXPECT_LT(waited, kNever / 2);
}

// The note for the activity log comes once, and again when a watch that
// could not be had turned the waits to polling: then with the reason given.
TEST_F(EventWaiterTest, TheNoteIsTakenOnceAndAgainWhenTheWaitsTurnToPolling) {
  EventWaiter waiter;
  ASSERT_TRUE(waiter.Watch(dir_.string()));
  EXPECT_EQ(waiter.TakeNote(), "Changes of the shared files are seen through inotify.");
  EXPECT_EQ(waiter.TakeNote(), "");
  EXPECT_FALSE(waiter.WatchBell((dir_ / "C1").string(), "the bell C1 cannot be made"));
  EXPECT_EQ(waiter.TakeNote(), "Shared files are polled every " +
                                   std::to_string(EventWaiter::kPollIntervalMs) +
                                   " ms: the bell C1 cannot be made.");
  EXPECT_EQ(waiter.TakeNote(), "");
  EXPECT_FALSE(waiter.WatchBell((dir_ / "C2").string()));  // the first reason stays
  EXPECT_EQ(waiter.TakeNote(), "");
}

TEST_F(EventWaiterTest, ReadyDescriptorsEndTheWait) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EventWaiter waiter;
  waiter.AddWakeDescriptor(pipe_fds[0]);
  ASSERT_EQ(write(pipe_fds[1], "k", 1), 1);
  EXPECT_LT(TimedWait(waiter, kNever), kNever / 2);
  waiter.RemoveWakeDescriptor(pipe_fds[0]);
  // The byte is still unread but the descriptor has left the wait.
  EXPECT_GE(TimedWait(waiter, 30), 25);
  // The console's descriptor works the same way.
  EXPECT_LT(TimedWait(waiter, kNever, pipe_fds[0]), kNever / 2);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// What a wait saw is told only of a wait that ran its course: one that
// timed out answers that nothing was ready, one that a signal cut short
// answers nothing (the console then looks at its input itself).
TEST_F(EventWaiterTest, OnlyAWaitNotCutShortAnswers) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EventWaiter waiter;
  EventWaiter::Woken woken = waiter.Wait(0, pipe_fds[0]);
  EXPECT_TRUE(woken.answered);
  EXPECT_FALSE(woken.console);
  ASSERT_EQ(write(pipe_fds[1], "k", 1), 1);
  woken = waiter.Wait(kNever, pipe_fds[0]);
  EXPECT_TRUE(woken.answered);
  EXPECT_TRUE(woken.console);

  struct sigaction noted {};
  noted.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &noted, &before), 0);
  const pthread_t waiting = pthread_self();
  std::thread signaller([waiting] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pthread_kill(waiting, SIGUSR1);
  });
  const auto start = Clock::now();
  woken = waiter.Wait(kNever, -1);
  signaller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kNever / 2));
  EXPECT_FALSE(woken.answered);
  sigaction(SIGUSR1, &before, nullptr);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A lock goes only with its holder's unlock or close: a writer's close
// changes the count (and ends the wait), a write or a reader's close do
// not. Where the file cannot be watched the count never stands.
TEST_F(EventWaiterTest, AWritersCloseOfAFileChangesItsCount) {
  const std::string path = (dir_ / "NTRBNODE.DTA").string();
  std::ofstream(path) << "records";
  const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_GE(reader, 0);
  EventWaiter waiter;
  const std::uint64_t first = waiter.ClosesOf(path);
  EXPECT_EQ(waiter.ClosesOf(path), first);
  ASSERT_EQ(pwrite(writer, "R", 1, 0), 1);
  close(reader);
  close(writer);
  EXPECT_LT(TimedWait(waiter, kNever), kNever / 2);
  EXPECT_EQ(waiter.ClosesOf(path), first + 1) << "each event seen counts once";

  const std::string missing = (dir_ / "NOWHERE" / "NTRBNODE.DTA").string();
  const std::uint64_t unseen = waiter.ClosesOf(missing);
  EXPECT_NE(waiter.ClosesOf(missing), unseen);
}

TEST(IsNetworkFileSystemTest, KnownTypes) {
  EXPECT_TRUE(IsNetworkFileSystem(0x6969));                         // NFS
  EXPECT_TRUE(IsNetworkFileSystem(static_cast<long>(0xFF534D42)));  // CIFS
  EXPECT_FALSE(IsNetworkFileSystem(0xEF53));                        // ext4
  EXPECT_FALSE(IsNetworkFileSystem(0x01021994));                    // tmpfs
}

}  // namespace
}  // namespace nb

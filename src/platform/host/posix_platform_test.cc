#include "platform/host/posix_platform.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "util/temp_dir_testing.h"

namespace nb {
namespace {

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

// The tick count runs on the steady clock from a reading of the local
// time: it agrees with the local time's count, and a wait for a count
// ends once it is read.
TEST(PosixPlatformTest, TheClockAgreesWithLocaltime) {
  auto host = MakePosixPlatform();
  // time() may read the kernel's coarse clock, a jiffy behind the one
  // Now() reads: both readings here come from the precise clock.
  const auto seconds_now = [] {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  for (int round = 0; round < 3; ++round) {
    const time_t before = seconds_now();
    const DateTime now = host->clock().Now();
    struct tm local;
    localtime_r(&before, &local);
    // Unless the second turned between the two readings.
    if (seconds_now() == before) {
      EXPECT_EQ(now.year, local.tm_year + 1900);
      EXPECT_EQ(now.month, local.tm_mon + 1);
      EXPECT_EQ(now.day, local.tm_mday);
      EXPECT_EQ(now.hour, local.tm_hour);
      EXPECT_EQ(now.minute, local.tm_min);
      EXPECT_EQ(now.second, std::min(local.tm_sec, 59));
    }
    host->clock().PauseMs(400);
  }
}

TEST(PosixPlatformTest, TheTickCountFollowsTheLocalTime) {
  auto host = MakePosixPlatform();
  Clock& clock = host->clock();
  for (int round = 0; round < 3; ++round) {
    const std::uint32_t local = ClockTicks(clock.Now());
    const std::uint32_t ticks = clock.Ticks();
    if (ticks + 100 > kTicksPerDay) {
      GTEST_SKIP() << "too close to midnight";
    }
    // Two readings a moment apart; the count falls back at midnight.
    if (ticks >= local) {
      EXPECT_LE(ticks - local, 2u);
    }
    const std::uint32_t due = ticks + 2;
    const int wait = clock.MillisecondsUntilTicks(due, 3000);
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 120);
    clock.PauseMs(wait);
    EXPECT_GE(clock.Ticks(), due);
  }
}

TEST(PosixPlatformTest, EnvironmentAndDriveMapping) {
  const test::TempDir root("nbhost");
  std::ofstream(root / "Door.Sys") << "COM0:\r\n";
  setenv("NBDRIVE_Q", root.path().c_str(), 1);
  auto host = MakePosixPlatform();
  EXPECT_EQ(host->GetEnv("NBDRIVE_Q"), root.string());
  EXPECT_EQ(host->GetEnv("NB_SURELY_UNSET_VARIABLE"), "");
  EXPECT_TRUE(host->files().IsPresent("Q:\\DOOR.SYS"));
  EXPECT_EQ(host->files().HostPath("q:door.sys"), (root / "Door.Sys").string());
  unsetenv("NBDRIVE_Q");
}

TEST(PosixPlatformTest, HeadlessConsoleAndEventWait) {
  const test::TempDir root("nbhost");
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
}

// A caller sending far faster than the line's 9600 bps: the door takes
// about 960 bytes a second, the rest waits in the kernel, and the idle wait
// sleeps between pieces instead of waking for every byte.
TEST(PosixPlatformTest, ALineIsReadNoFasterThanItsRate) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string flood(20000, 'x');
  ASSERT_EQ(write(pair[1], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  setenv("NBCONSOLE", "none", 1);
  auto host = MakePosixPlatform();
  std::string why;
  auto line = host->OpenSerialLine("fd:" + std::to_string(pair[0]), 9600, &why);
  ASSERT_NE(line, nullptr) << why;
  std::size_t got = 0;
  int waits = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    while (line->CanReceive()) {
      line->Receive();
      ++got;
    }
    host->WaitForEvent(1000);
    ++waits;
  }
  // Half a second at 960 bytes a second, and the first tenth's burst; the
  // bounds are wide for a busy machine.
  EXPECT_GE(got, 200u);
  EXPECT_LE(got, 96u + 480u + 100u);
  EXPECT_LE(waits, 100);  // pieces of a fiftieth of a second, not bytes
  EXPECT_TRUE(line->Carrier());
  line.reset();
  unsetenv("NBCONSOLE");
  close(pair[0]);
  close(pair[1]);
}

// The caller's keys held back while their posts wait: the bytes waiting on
// the line do not end the wait, which sleeps as long as it is asked to;
// released, they end it at once.
TEST(PosixPlatformTest, HeldCallerInputDoesNotEndTheWait) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(write(pair[1], "typed\r", 6), 6);
  setenv("NBCONSOLE", "none", 1);
  auto host = MakePosixPlatform();
  std::string why;
  auto line = host->OpenSerialLine("fd:" + std::to_string(pair[0]), 0, &why);
  ASSERT_NE(line, nullptr) << why;
  host->HoldCallerInput(true);
  int waits = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    host->WaitForEvent(100);
    ++waits;
  }
  EXPECT_LE(waits, 4);  // each wait its full length, not a spin
  host->HoldCallerInput(false);
  const auto released = std::chrono::steady_clock::now();
  host->WaitForEvent(20000);
  EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(10));
  EXPECT_TRUE(line->CanReceive());
  line.reset();
  unsetenv("NBCONSOLE");
  close(pair[0]);
  close(pair[1]);
}

// Read calls this thread has made so far (its I/O accounting), less the
// reads that asking takes.
class ReadCalls {
 public:
  ReadCalls() {
    const long first = Count();
    asking_ = Count() - first;
    start_ = Count();
  }
  long SinceStart() const { return Count() - start_ - asking_; }

 private:
  static long Count() {
    std::ifstream io("/proc/thread-self/io");
    for (std::string key; io >> key;) {
      long value = 0;
      io >> value;
      if (key == "syscr:") {
        return value;
      }
    }
    return 0;
  }
  long asking_ = 0;
  long start_ = 0;
};

// A pass of the door's loop asks the line for input and for its carrier,
// and waits: on a quiet line none of that reads it. The read comes once a
// wait saw the caller's byte arrive.
TEST(PosixPlatformTest, AQuietLineIsReadOnlyOnceAWaitSawInput) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  setenv("NBCONSOLE", "none", 1);
  auto host = MakePosixPlatform();
  std::string why;
  auto line = host->OpenSerialLine("fd:" + std::to_string(pair[0]), 0, &why);
  ASSERT_NE(line, nullptr) << why;
  line->CanReceive();  // what the line held when it opened is not known
  const ReadCalls reads;
  for (int pass = 0; pass < 50; ++pass) {
    EXPECT_FALSE(line->CanReceive());
    EXPECT_TRUE(line->Carrier());
    host->WaitForEvent(0);
  }
  EXPECT_EQ(reads.SinceStart(), 0) << "reads on a quiet line in 50 passes";
  ASSERT_EQ(write(pair[1], "k", 1), 1);
  const ReadCalls typed;
  host->WaitForEvent(20000);
  EXPECT_TRUE(line->CanReceive());
  EXPECT_EQ(line->Receive(), 'k');
  EXPECT_EQ(typed.SinceStart(), 1) << "reads for one byte typed";
  line.reset();
  unsetenv("NBCONSOLE");
  close(pair[0]);
  close(pair[1]);
}

// The wait watches a line's end also while the caller's input is held: a
// hang-up on a socket or a pty ends it at once, and the carrier is gone.
TEST(PosixPlatformTest, AHangUpEndsAWaitWhileTheCallersInputIsHeld) {
  for (const bool pty : {false, true}) {
    int door_end = -1;
    int far_end = -1;
    if (pty) {
      ASSERT_EQ(openpty(&far_end, &door_end, nullptr, nullptr, nullptr), 0);
    } else {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      door_end = pair[0];
      far_end = pair[1];
    }
    setenv("NBCONSOLE", "none", 1);
    auto host = MakePosixPlatform();
    std::string why;
    auto line = host->OpenSerialLine("fd:" + std::to_string(door_end), 0, &why);
    ASSERT_NE(line, nullptr) << why;
    host->HoldCallerInput(true);
    host->WaitForEvent(0);
    close(far_end);
    const auto start = std::chrono::steady_clock::now();
    host->WaitForEvent(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
        << (pty ? "pty" : "socket");
    EXPECT_FALSE(line->Carrier()) << (pty ? "pty" : "socket");
    line.reset();
    unsetenv("NBCONSOLE");
    close(door_end);
  }
}

TEST(PosixPlatformTest, AMissingDisplayFileIsFoundOnceItIsMade) {
  const test::TempDir root("nbhost");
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
}

// The console on a pty: the test types on the master side and drains what
// the console paints there.
class PtyConsole {
 public:
  PtyConsole() {
    char name[128];
    EXPECT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    if (const char* term = getenv("TERM")) {
      term_ = term;
    }
    setenv("TERM", "xterm-256color", 1);
    setenv("NBCONSOLE", name, 1);
  }
  ~PtyConsole() {
    unsetenv("NBCONSOLE");
    if (term_.empty()) {
      unsetenv("TERM");
    } else {
      setenv("TERM", term_.c_str(), 1);
    }
    close(master_);
    close(slave_);
  }
  void Type(char key) {
    Drain();
    EXPECT_EQ(write(master_, &key, 1), 1);
  }
  void Drain() {
    char buffer[4096];
    while (read(master_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string term_;
};

// The console's input is looked at by the waits and the pauses, not by
// every pass of the loop: a key typed before a message's pause is there
// after it, which runs its full length, with or without a caller's line
// (whose pause does not watch the console); one typed after a look ends
// the next wait at once.
TEST(PosixPlatformTest, ConsoleKeysTypedBeforeAPauseOrAWaitAreSeenAfterIt) {
  for (const bool line_open : {false, true}) {
    SCOPED_TRACE(line_open ? "with a caller's line" : "at the console");
    PtyConsole pty;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto host = MakePosixPlatform();
    host->OpenConsole(false);
    Console& console = host->console();
    ASSERT_FALSE(console.headless()) << console.why_headless();
    std::string why;
    std::unique_ptr<SerialLine> line;
    if (line_open) {
      line = host->OpenSerialLine("fd:" + std::to_string(pair[0]), 0, &why);
      ASSERT_NE(line, nullptr) << why;
    }
    pty.Drain();
    host->WaitForEvent(0);
    EXPECT_FALSE(console.KeyWaiting());

    pty.Type('a');
    const auto paused = std::chrono::steady_clock::now();
    host->clock().PauseMs(50);
    EXPECT_GE(std::chrono::steady_clock::now() - paused, std::chrono::milliseconds(50));
    EXPECT_TRUE(console.KeyWaiting()) << "a key typed before the pause";
    EXPECT_EQ(console.ReadKey(), 'a');

    host->WaitForEvent(0);
    pty.Type('b');
    const auto waited = std::chrono::steady_clock::now();
    host->WaitForEvent(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(2));
    EXPECT_TRUE(console.KeyWaiting()) << "a key typed before the wait";
    EXPECT_EQ(console.ReadKey(), 'b');
    EXPECT_FALSE(console.KeyWaiting());
    line.reset();
    host.reset();
    close(pair[0]);
    close(pair[1]);
  }
}

}  // namespace
}  // namespace nb

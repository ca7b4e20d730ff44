#include "platform/console/posix_console.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/event_waiter.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets an environment variable for one test and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) {
      old_ = old;
    }
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A pseudo-terminal: the console opens its slave by path, the test plays
// the terminal on the master side.
class PtyConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    device_ = name;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    ASSERT_EQ(tcgetattr(slave_, &initial_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  ConsoleTarget Target() const { return ConsoleTarget{ConsoleTarget::Kind::kDevice, device_, ""}; }

  // What the console wrote to the terminal so far.
  std::string Drain() {
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits (at most a few seconds) until the console has a key.
  bool AwaitKey(PosixConsole& console) {
    EventWaiter waiter;
    for (int i = 0; i < 50 && !console.KeyWaiting(); ++i) {
      int timeout = console.MillisecondsUntilKeyDeadline();
      waiter.Wait(timeout >= 0 ? timeout : 100, console.input_fd());
    }
    return console.KeyWaiting();
  }

  bool ModesRestored() {
    struct termios now;
    EXPECT_EQ(tcgetattr(slave_, &now), 0);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag &&
           now.c_oflag == initial_.c_oflag;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  struct termios initial_ {};
  ScopedEnv term_{"TERM", "xterm-256color"};
};

TEST_F(PtyConsoleTest, PaintsGlyphsColoursAndCursor) {
  PosixConsole console;
  EXPECT_TRUE(console.headless());
  ASSERT_EQ(console.Open(Target(), false), "");
  EXPECT_FALSE(console.headless());
  Drain();
  Screen& screen = console.screen();
  screen.SetAttribute(0x1F);
  screen.MoveTo(3, 2);
  screen.Write("Hello \xC9\xCD\xBB\x01");
  console.Refresh();
  const std::string painted = Drain();
  EXPECT_THAT(painted, HasSubstr("Hello"));
  EXPECT_THAT(painted, HasSubstr("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"));  // ╔═╗
  EXPECT_THAT(painted, HasSubstr("\xE2\x98\xBA"));                          // ☺
  // Nothing changed: nothing is sent.
  console.Refresh();
  EXPECT_EQ(Drain(), "");
  // One changed cell is sent, not the row.
  screen.MoveTo(3, 2);
  screen.Put('J');
  console.Refresh();
  const std::string update = Drain();
  EXPECT_NE(update.find('J'), std::string::npos);
  EXPECT_THAT(update, Not(HasSubstr("ello")));
}

TEST_F(PtyConsoleTest, ScrolledWindowScrollsTheTerminalInsteadOfRedrawingIt) {
  PosixConsole console;
  ASSERT_EQ(console.Open(Target(), false), "");
  Screen& screen = console.screen();
  screen.SetWindow(1, 23);
  for (int line = 1; line <= 23; ++line) {
    screen.Write("line " + std::to_string(line));
    if (line < 23) {
      screen.NewLine();
    }
  }
  screen.MoveTo(1, 25);
  screen.Write("status");
  console.Refresh();
  Drain();
  screen.MoveTo(1, 23);
  screen.NewLine();
  screen.Write("the new one");
  console.Refresh();
  const std::string update = Drain();
  EXPECT_THAT(update, HasSubstr("\x1b[1;23r"));  // the window as scroll region
  EXPECT_THAT(update, HasSubstr("the new one"));
  EXPECT_THAT(update, Not(HasSubstr("line 1")));  // the rows that moved stay
  EXPECT_THAT(update, Not(HasSubstr("status")));
  EXPECT_LT(update.size(), 100u);  // the new row and the cursor, not 23 rows
}

TEST_F(PtyConsoleTest, BellSoundsOnRefresh) {
  PosixConsole console;
  ASSERT_EQ(console.Open(Target(), false), "");
  Drain();
  console.screen().Put(7);
  console.Refresh();
  EXPECT_NE(Drain().find('\a'), std::string::npos);
}

TEST_F(PtyConsoleTest, KeysArriveDecoded) {
  PosixConsole console;
  ASSERT_EQ(console.Open(Target(), false), "");
  Type("a\x1bOQ\x7f");
  ASSERT_TRUE(AwaitKey(console));
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 60);  // F2
  EXPECT_EQ(console.ReadKey(), 8);
  EXPECT_FALSE(console.KeyWaiting());
  Type("\x1b");
  ASSERT_TRUE(AwaitKey(console));  // after the escape timeout
  EXPECT_EQ(console.ReadKey(), 27);
}

sighandler_t StopHandler() {
  struct sigaction now {};
  sigaction(SIGTSTP, nullptr, &now);
  return now.sa_handler;
}

TEST_F(PtyConsoleTest, ClosingRestoresTheTerminal) {
  ASSERT_EQ(StopHandler(), SIG_DFL);
  {
    PosixConsole console;
    ASSERT_EQ(console.Open(Target(), false), "");
    EXPECT_FALSE(ModesRestored());  // raw while open
    // Painting does no signal bookkeeping: the stop signal stays as it was.
    console.screen().Write("x");
    console.Refresh();
    EXPECT_EQ(StopHandler(), SIG_DFL);
  }
  EXPECT_TRUE(ModesRestored());
  EXPECT_EQ(StopHandler(), SIG_DFL);
}

// The most common terminal size shows the console with one row fewer;
// growing to 25 rows gives the screen its last row back.
TEST_F(PtyConsoleTest, ATerminalOf24RowsShowsAScreenOf24) {
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  PosixConsole console;
  ASSERT_EQ(console.Open(Target(), false), "");
  EXPECT_EQ(console.screen().rows(), 24);
  EXPECT_THAT(Drain(), Not(HasSubstr("Make it larger")));
  size.ws_row = 30;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  raise(SIGWINCH);  // the pty is not this process's terminal: no signal of its own
  console.Refresh();
  EXPECT_EQ(console.screen().rows(), 25);
}

// A type this host lacks (a new terminal's, say) is refused with one it
// has, which the local session's refusal passes on.
TEST_F(PtyConsoleTest, UnknownTerminalTypeStaysHeadless) {
  ScopedEnv term("TERM", "no-such-terminal-type");
  PosixConsole console;
  const std::string problem = console.Open(Target(), false);
  EXPECT_THAT(problem, HasSubstr("no-such-terminal-type")) << problem;
  EXPECT_THAT(problem, HasSubstr("TERM=xterm-256color works here")) << problem;
  EXPECT_THAT(console.why_headless(), HasSubstr("TERM=xterm-256color works here"));
  EXPECT_TRUE(console.headless());
  EXPECT_TRUE(ModesRestored());
  console.Refresh();  // harmless
}

TEST_F(PtyConsoleTest, TerminalWithoutCursorPlacementStaysHeadless) {
  ScopedEnv term("TERM", "dumb");
  PosixConsole console;
  EXPECT_THAT(console.Open(Target(), false), HasSubstr("cannot place its cursor"));
  EXPECT_TRUE(console.headless());
  EXPECT_TRUE(ModesRestored());
}

TEST_F(PtyConsoleTest, RefusesTheCallersTerminal) {
  const int saved_stdin = dup(STDIN_FILENO);
  dup2(slave_, STDIN_FILENO);
  PosixConsole console;
  const std::string problem = console.Open(Target(), true);
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_THAT(problem, HasSubstr("caller's line")) << problem;
  EXPECT_TRUE(console.headless());
}

TEST_F(PtyConsoleTest, MissingDeviceIsReported) {
  PosixConsole console;
  const std::string problem =
      console.Open(ConsoleTarget{ConsoleTarget::Kind::kDevice, "/dev/no-such-tty", ""}, false);
  EXPECT_THAT(problem, HasSubstr("/dev/no-such-tty"));
  EXPECT_TRUE(console.headless());
}

TEST_F(PtyConsoleTest, SignalOrCrashLeavesTerminalSane) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PosixConsole console;
      if (!console.Open(Target(), false).empty()) {
        _exit(2);
      }
      raise(signal_number);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Drain();
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << " status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(ModesRestored()) << "signal " << signal_number;
  }
}

TEST(TerminalColourTest, PcAttributesAsTerminalColours) {
  // 0x1F: bright white on blue.
  TerminalColour c = TerminalColourOf(0x1F, false);
  EXPECT_EQ(c.foreground, 7);
  EXPECT_EQ(c.background, 4);
  EXPECT_TRUE(c.bold);
  c = TerminalColourOf(0x1F, true);
  EXPECT_EQ(c.foreground, 15);
  EXPECT_FALSE(c.bold);
  // 0x06 brown is the terminal's yellow; 0x0E yellow its bright yellow.
  EXPECT_EQ(TerminalColourOf(0x06, true).foreground, 3);
  EXPECT_EQ(TerminalColourOf(0x0E, true).foreground, 11);
  // Backgrounds 8..15 show as 0..7: 0xC7 is grey on red.
  c = TerminalColourOf(0xC7, true);
  EXPECT_EQ(c.background, 1);
  EXPECT_EQ(c.foreground, 7);
}

}  // namespace
}  // namespace nb

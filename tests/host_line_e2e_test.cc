// The caller's line belongs to the BBS before and after the door: whatever
// way a session ends, the terminal settings and the descriptor's flags are
// as the door found them. And a caller whose program stops reading for a
// while is slow, not gone.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

// What `stty -a` and F_GETFL tell of a descriptor.
struct LineState {
  termios settings{};
  bool is_terminal = false;
  int flags = -1;

  static LineState Of(int fd) {
    LineState state;
    state.is_terminal = tcgetattr(fd, &state.settings) == 0;
    state.flags = fcntl(fd, F_GETFL);
    return state;
  }
  bool operator==(const LineState& other) const {
    const termios& a = settings;
    const termios& b = other.settings;
    return is_terminal == other.is_terminal && flags == other.flags &&
           (!is_terminal ||
            (a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
             a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
             cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc)));
  }
};

std::ostream& operator<<(std::ostream& out, const LineState& state) {
  return out << "flags " << std::hex << state.flags << std::dec << " iflag "
             << state.settings.c_iflag << " lflag " << state.settings.c_lflag << " cflag "
             << state.settings.c_cflag << " speed " << cfgetospeed(&state.settings);
}

enum class Ending { kQuit, kSignal, kCarrierLoss };

class HostLineE2e : public ChatNodesTest, public ::testing::WithParamInterface<Ending> {
 protected:
  // The caller enters and the session ends the way the test names.
  void RunAndEnd(CallerTerminal& caller, NodeStart start) {
    pumps_.push_back([&] { caller.Pump(); });
    Launch(1, kAnn, std::move(start));
    CallerEnters(caller);
    if (HasFatalFailure()) {
      return;
    }
    switch (GetParam()) {
      case Ending::kQuit:
        caller.Type("/QUIT\r");
        break;
      case Ending::kSignal:
        Node(1).Kill(SIGTERM);
        break;
      case Ending::kCarrierLoss:
        caller.HangUp(/*keep_door_end=*/true);
        break;
    }
    ASSERT_TRUE(Node(1).ExitsWith(0)) << Node(1).Describe();
  }
};

TEST_P(HostLineE2e, ASerialTerminalIsLeftAsFound) {
  if (GetParam() == Ending::kCarrierLoss) {
    GTEST_SKIP() << "a pty whose far end closes is hung up and keeps no settings";
  }
  CallerTerminal caller;
  termios found{};
  tcgetattr(caller.door_end(), &found);
  cfsetispeed(&found, B57600);
  cfsetospeed(&found, B57600);
  found.c_cflag &= ~CLOCAL;
  found.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(caller.door_end(), TCSANOW, &found), 0);
  const LineState before = LineState::Of(caller.door_end());
  ASSERT_NO_FATAL_FAILURE(RunAndEnd(caller, OnCom1(caller.line_path(), NATTERBY_PATH, "57600")));
  EXPECT_EQ(LineState::Of(caller.door_end()), before);
}

TEST_P(HostLineE2e, TheBbsesOwnStdioIsLeftAsFound) {
  // A pty at 38400, blocking, as a BBS hands its caller on stdin and
  // stdout; a socket where the test hangs up, which a pty cannot survive.
  const bool socket = GetParam() == Ending::kCarrierLoss;
  CallerTerminal caller(socket ? CallerTerminal::Kind::kSocket : CallerTerminal::Kind::kPty);
  if (!socket) {
    termios found{};
    tcgetattr(caller.door_end(), &found);
    cfsetispeed(&found, B38400);
    cfsetospeed(&found, B38400);
    ASSERT_EQ(tcsetattr(caller.door_end(), TCSANOW, &found), 0);
  }
  const LineState before = LineState::Of(caller.door_end());
  ASSERT_EQ(before.flags & O_NONBLOCK, 0);
  NodeStart start = OnCom1("stdio", NATTERBY_PATH, "38400");
  start.env["NBCONSOLE"] = "none";
  start.descriptors = {{caller.door_end(), 0}, {caller.door_end(), 1}};
  ASSERT_NO_FATAL_FAILURE(RunAndEnd(caller, start));
  EXPECT_EQ(LineState::Of(caller.door_end()), before);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, HostLineE2e,
                         ::testing::Values(Ending::kQuit, Ending::kSignal, Ending::kCarrierLoss),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           switch (info.param) {
                             case Ending::kQuit:
                               return std::string("Quit");
                             case Ending::kSignal:
                               return std::string("Sigterm");
                             case Ending::kCarrierLoss:
                               return std::string("CarrierLoss");
                           }
                           return std::string();
                         });

class LineSetUpE2e : public ChatNodesTest {};

TEST_F(LineSetUpE2e, ADescriptorNeverHandedOverIsRefused) {
  // The door's own signal pipe gets the lowest free number: without the
  // check it would be taken for the caller.
  PtySession& door = Launch(1, kAnn, OnCom1("fd:3"));
  EXPECT_TRUE(WaitFor(1, "NBLINE: fd:3 was not handed to the door"));
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(LineSetUpE2e, AnInterruptTheControllersCannotDeliverIsRefusedAtOnce) {
  for (const char* irq : {"2", "16", "-3"}) {
    SCOPED_TRACE(irq);
    CallerTerminal caller;
    NodeStart start = OnCom1(caller.line_path());
    start.env["NBIRQID"] = irq;
    PtySession& door = Launch(1, kAnn, start);
    EXPECT_TRUE(WaitFor(1, std::string("NBIRQID is ") + irq +
                               ": the serial port's interrupt must be 1 or 3 to 15"));
    EXPECT_TRUE(door.ExitsWith(0));
  }
}

// A text that is no number keeps the driver's own IRQ, as 0 does, with a
// word in the log; the FOSSIL build has no IRQ of its own to set.
TEST_F(LineSetUpE2e, AnIrqThatIsNoNumberOrGoesToTheFossilDriverStarts) {
  const struct {
    const char* program;
    const char* caller;  // a first visit each
    const char* irq;
    const char* logged;
  } cases[] = {
      {NATTERBY_PATH, kAnn, "abc",
       "NBIRQID is abc, which is no number: the driver's own interrupt is used."},
      {NATTERBYF_PATH, kBob, "2", "Opening Port #1, IRQ: 2, BaseAddr: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.irq);
    CallerTerminal caller;
    pumps_.push_back([&] { caller.Pump(); });
    NodeStart start = OnCom1(caller.line_path(), c.program);
    start.env["NBIRQID"] = c.irq;
    PtySession& door = Launch(1, c.caller, start);
    CallerEnters(caller);
    const std::string log = tree_.ReadFile("DATA/NTRBLOG.1");
    EXPECT_THAT(log, HasSubstr(c.logged));
    EXPECT_EQ(log.find("NBIRQID"), log.rfind("NBIRQID")) << log;
    caller.Type("/Q\r");
    EXPECT_TRUE(door.ExitsWith(0));
    pumps_.pop_back();
    tree_.RemoveFile("DATA/NTRBLOG.1");
  }
}

class SlowCallerE2e : public ChatNodesTest {};

TEST_F(SlowCallerE2e, ACallerWhoStopsReadingStaysAndGetsWhatTheLineKept) {
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  // Bob talks faster than the flood limit would let him.
  const std::vector<std::string> no_limit = {BbsTree::ConfigLine("POSTRATE", "0")};
  NodeStart start = OnCom1(caller.line_path(), NATTERBY_PATH, "38400");
  start.config = no_limit;
  Launch(1, kAnn, start);
  CallerEnters(caller);
  NodeStart bob;
  bob.config = no_limit;
  Enter(2, kBob, bob);
  ASSERT_TRUE(CallerSees(caller, "Bob Smith has entered"));
  // The caller's program stops reading for ten seconds while 200 lines
  // arrive: the kernel's queue fills, then the door's ring.
  caller.StopReading();
  for (int i = 0; i < 200; ++i) {
    Type(2,
         "line number " + std::to_string(i) + " of the flood, long enough to fill a queue fast\r");
    Settle(std::chrono::milliseconds(50));
  }
  Settle(std::chrono::milliseconds(10'000 - 200 * 50));
  caller.ResumeReading();
  // Still connected: the caller is listed, and what is said next arrives.
  Type(2, "/USERS\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor"));
  EXPECT_FALSE(Node(2).screen().Contains("Ann Arbor has lost the connection."));
  EXPECT_TRUE(Node(1).running());
  Type(2, "are you still there?\r");
  EXPECT_TRUE(CallerSees(caller, "Bob Smith: are you still there?"));
  caller.Type("I am\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: I am"));
  // The first lines went out before the line filled, in order.
  EXPECT_THAT(caller.received(), HasSubstr("line number 0 of the flood"));
}

}  // namespace
}  // namespace nbtest

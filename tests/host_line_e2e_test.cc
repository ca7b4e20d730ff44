// The caller's line belongs to the BBS before and after the door: whatever
// way a session ends, the terminal settings and the descriptor's flags are
// as the door found them.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

constexpr const char* kAnn = "ANN ARBOR";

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
    ASSERT_TRUE(Node(1).ExitsWith(0, In(kWaitLimit))) << Node(1).Describe();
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

}  // namespace
}  // namespace nbtest

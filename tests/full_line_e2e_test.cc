// A caller whose program stops reading fills the line. However the call
// then ends (the caller quits, the BBS asks the door to stop, the time is
// up), the door gives up what the caller does not take within a few
// seconds and ends, without spinning meanwhile.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAnn = "ANN ARBOR";
constexpr const char* kBob = "BOB SMITH";

// A door that waits on the caller for the drain's whole minute fails both
// by far.
constexpr double kMostSecondsToEnd = 5;
constexpr double kMostCpuSeconds = 1;
// How long an end is watched before it counts as not coming.
constexpr auto kEndWatch = 15s;
// The call's time when it ends at time-up: room for both to enter and the
// line to fill, with a margin for a loaded machine.
constexpr long kShortCallSeconds = 30;

enum class Ending { kQuit, kSigterm, kTimeUp };

struct FullLineCase {
  const char* name;
  CallerTerminal::Kind line;
  Ending ending;
};

// Failures name the case.
void PrintTo(const FullLineCase& c, std::ostream* out) {
  *out << c.name;
}

// True when the door's end of the line takes nothing more just now.
bool LineIsFull(int door_end) {
  pollfd room{door_end, POLLOUT, 0};
  return poll(&room, 1, 0) == 0;
}

class FullLineE2e : public ChatNodesTest, public ::testing::WithParamInterface<FullLineCase> {
 protected:
  // Ann at node 1 on the caller's line, Bob at node 2, both free to talk
  // as fast as they like. A socket is the BBS's, handed over with a small
  // send buffer so that a few lines fill it.
  void BothEnter(CallerTerminal& caller) {
    const bool socket = GetParam().line == CallerTerminal::Kind::kSocket;
    NodeStart ann = OnCom1(socket ? "fd:3" : caller.line_path(), NATTERBY_PATH, "38400");
    if (socket) {
      const int small = 4096;
      ASSERT_EQ(setsockopt(caller.door_end(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
      ann.descriptors = {{caller.door_end(), 3}};
    }
    if (GetParam().ending == Ending::kTimeUp) {
      ann.door.seconds_left = kShortCallSeconds;
    }
    ann.config = {BbsTree::ConfigLine("POSTRATE", "0")};
    pumps_.push_back([&] { caller.Pump(); });
    Launch(1, kAnn, ann);
    ASSERT_NO_FATAL_FAILURE(CallerEnters(caller));
    NodeStart bob;
    bob.config = ann.config;
    Enter(2, kBob, bob);
    ASSERT_TRUE(CallerSees(caller, "Bob Smith has entered"));
  }

  // The caller's program stops reading while Bob talks, until the line
  // takes nothing more; Bob goes on a while after that, so that the
  // door's own buffers hold some too.
  void FillTheLine(CallerTerminal& caller) {
    caller.StopReading();
    int said = 0;
    auto say = [&] {
      Type(2, "line number " + std::to_string(said++) +
                  " of the flood, long enough to fill a queue fast\r");
      Settle(50ms);
    };
    const Deadline give_up = In(20s);
    bool full = false;
    while (!(full = LineIsFull(caller.door_end())) && Clock::now() < give_up) {
      say();
    }
    ASSERT_TRUE(full) << "the line still took more after " << said;
    for (int more = 0; more < 20; ++more) {
      say();
    }
    ASSERT_NO_FATAL_FAILURE(LeaveNoRoom(caller));
  }

  // The line takes nothing more from here on, whatever the door says: a
  // socket's last room is taken; a pty moves what it holds on in the
  // background and so frees room of its own after it was full, so its
  // output is stopped besides, as a terminal's XOFF stops it.
  void LeaveNoRoom(CallerTerminal& caller) {
    if (GetParam().line == CallerTerminal::Kind::kSocket) {
      while (send(caller.door_end(), "x", 1, MSG_DONTWAIT) == 1) {
      }
    } else {
      ASSERT_EQ(tcflow(caller.door_end(), TCOOFF), 0);
    }
  }

  // Ends the call as the case says; returns when that happened.
  Clock::time_point EndTheCall(CallerTerminal& caller) {
    switch (GetParam().ending) {
      case Ending::kQuit:
        caller.Type("/QUIT\r");
        break;
      case Ending::kSigterm:
        Node(1).Kill(SIGTERM);
        break;
      case Ending::kTimeUp:
        EXPECT_TRUE(WaitFor(1, "Your time for this call is up.", In(60s)));
        break;
    }
    return Clock::now();
  }
};

TEST_P(FullLineE2e, TheDoorEndsPromptlyWithoutSpinning) {
  CallerTerminal caller(GetParam().line);
  ASSERT_NO_FATAL_FAILURE(BothEnter(caller));
  ASSERT_NO_FATAL_FAILURE(FillTheLine(caller));
  const double cpu_before = Node(1).CpuSeconds();
  const Clock::time_point since = EndTheCall(caller);
  const bool ended =
      WaitUntil([&] { return Node(1).WaitForExit(Clock::now()).has_value(); }, since + kEndWatch);
  const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
  const double cpu = Node(1).CpuSeconds() - cpu_before;
  std::printf("%s: %s %.1f s after, using %.2f s of CPU meanwhile\n", GetParam().name,
              ended ? "ended" : "still running", seconds, cpu);
  ASSERT_TRUE(ended) << Node(1).Describe();
  EXPECT_LT(seconds, kMostSecondsToEnd);
  EXPECT_LT(cpu, kMostCpuSeconds);
  EXPECT_TRUE(Node(1).ExitsWith(0));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FullLineE2e,
    ::testing::Values(FullLineCase{"QuitOnASocket", CallerTerminal::Kind::kSocket, Ending::kQuit},
                      FullLineCase{"SigtermOnASocket", CallerTerminal::Kind::kSocket,
                                   Ending::kSigterm},
                      FullLineCase{"TimeUpOnAPty", CallerTerminal::Kind::kPty, Ending::kTimeUp}),
    [](const ::testing::TestParamInfo<FullLineCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace nbtest

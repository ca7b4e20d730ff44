// The sysop's spy between real processes: natterby-sysop spy in a tmux
// pane watches a node the BBS runs headless, and its keys are that node's
// local keyboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "harness/chat_nodes.h"
#include "harness/host_tools.h"
#include "harness/older_door.h"
#include "harness/tmux_pane.h"
#include "platform/console/spy_frame.h"
#include "platform/screen.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

class SpyE2e : public ChatNodesTest {
 protected:
  SpyE2e() : pane_("spy") {}

  // Ann at node 1's console; Bob on node 2's line, with no local screen.
  void AnnAndHeadlessBob() {
    Enter(1, "ANN ARBOR");
    NodeStart start = OnCom1("stdio");
    start.env["NBCONSOLE"] = "none";
    Enter(2, "BOB SMITH", start);
  }
  // The spy in a pane of its own; the pane stays to show how it ended.
  void StartSpy(const std::string& prefix = "") {
    ASSERT_TRUE(pane_.Start(prefix + NATTERBY_SYSOP_PATH + " spy 2 " + tree_.root(), "spy"));
  }
  std::string Pane() { return pane_.Text(); }
  ::testing::AssertionResult PaneShows(const std::string& text) {
    std::string pane;
    if (WaitUntil([&] { return (pane = Pane()).find(text) != std::string::npos; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the pane did not show \"" << text << "\"\n" << pane;
  }
  // The seconds left that the pane's status line shows ("Time: 00:59:58");
  // -1 when it shows none.
  int TimeLeftShown() {
    const std::string pane = Pane();
    const std::size_t at = pane.find("Time: ");
    int hours = 0, minutes = 0, seconds = 0;
    if (at == std::string::npos ||
        std::sscanf(pane.c_str() + at, "Time: %d:%d:%d", &hours, &minutes, &seconds) != 3) {
      return -1;
    }
    return (hours * 60 + minutes) * 60 + seconds;
  }
  void Keys(const std::string& keys) { ASSERT_TRUE(pane_.Keys(keys)); }
  std::string SocketPath() const { return tree_.root() + "/DATA/NTRBSPY.2"; }
  static sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  // The next packet on fd while the nodes run on; empty when none came.
  std::string NextPacket(int fd) {
    std::string packet(nb::kSpyFrameBytes + 1, '\0');
    ssize_t got = -1;
    WaitUntil([&] { return (got = recv(fd, packet.data(), packet.size(), MSG_DONTWAIT)) >= 0; });
    packet.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return packet;
  }

  TmuxPane pane_;
};

TEST_F(SpyE2e, ThePaneShowsAHeadlessNodeAndItsKeysActThere) {
  AnnAndHeadlessBob();
  StartSpy();
  // Node 2's window and both status lines, as they change.
  ASSERT_TRUE(PaneShows("You are in the main channel."));
  EXPECT_TRUE(PaneShows(" Bob Smith [Bob Smith]"));
  EXPECT_TRUE(PaneShows("Node: 2"));
  Type(1, "hello bob\r");
  EXPECT_TRUE(PaneShows("Ann Arbor: hello bob"));

  // F2 breaks in on Bob, who sees what the sysop types.
  Keys("F2");
  ASSERT_TRUE(WaitFor(2, "The sysop has broken in"));
  Keys("'a word from the sysop'");
  EXPECT_TRUE(WaitFor(2, "a word from the sysop"));
  EXPECT_TRUE(PaneShows("a word from the sysop"));
  // F6 gives a minute.
  const int before = TimeLeftShown();
  ASSERT_GT(before, 0) << Pane();
  Keys("F6");
  EXPECT_TRUE(WaitUntil([&] { return TimeLeftShown() >= before + 50; })) << Pane();
  Keys("F2");
  ASSERT_TRUE(WaitFor(2, "The sysop has finished chatting with you."));

  // Detaching leaves node 2 as it was.
  Keys("C-]");
  EXPECT_TRUE(PaneShows("detached from node 2"));
  EXPECT_TRUE(PaneShows("spy ended with 0"));
  EXPECT_TRUE(Node(2).running());
  Type(1, "still here?\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: still here?"));
  EXPECT_NE(access((tree_.root() + "/DATA/NTRBSPY.2").c_str(), F_OK), -1);
  Type(2, "/Q\r");
  ASSERT_TRUE(Node(2).ExitsWith(0));
  // The socket goes with the node.
  EXPECT_EQ(access((tree_.root() + "/DATA/NTRBSPY.2").c_str(), F_OK), -1);
}

// On the most common terminal, 80x24: no row of who or of the spy's
// chooser wraps, and the chooser's prompt ends before what the watching
// ends with.
TEST_F(SpyE2e, WhoAndTheChooserFitEightyColumnsAndADetachEndsOnItsOwnLine) {
  AnnAndHeadlessBob();
  const std::string who_command = std::string(NATTERBY_SYSOP_PATH) + " who " + tree_.root();
  const CommandResult who = RunCommand(who_command);
  ASSERT_EQ(who.status, 0) << who.output;
  ASSERT_THAT(who.output, HasSubstr("Bob Smith"));
  ASSERT_TRUE(pane_.Start(who_command, "who", 24));
  ASSERT_TRUE(PaneShows("who ended with 0"));
  EXPECT_TRUE(pane_.HasEveryLineOf(who.output));

  pane_.Close();
  ASSERT_TRUE(pane_.Start(std::string(NATTERBY_SYSOP_PATH) + " spy " + tree_.root(), "spy", 24));
  ASSERT_TRUE(PaneShows("Node to watch (Enter), or q to leave:"));
  EXPECT_TRUE(pane_.HasEveryLineOf(who.output));
  Keys("2 Enter");
  ASSERT_TRUE(PaneShows("Node: 2"));
  Keys("C-]");
  ASSERT_TRUE(PaneShows("spy ended with 0"));
  EXPECT_TRUE(pane_.HasEveryLineOf("detached from node 2; it goes on as it was\n"));
}

// A user outside the sysop's group gets nowhere near the console, even
// where every directory on the way lets them through.
TEST_F(SpyE2e, AUserOutsideTheGroupIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the spy as another user";
  }
  AnnAndHeadlessBob();
  for (const std::string& dir : {tree_.root(), tree_.root() + "/DATA"}) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
  }
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  StartSpy(nobody);
  EXPECT_TRUE(PaneShows("permission denied"));
  EXPECT_TRUE(PaneShows("spy ended with 1"));
  // With the socket opened to everybody, the node itself turns them away.
  pane_.Close();
  ASSERT_EQ(chmod((tree_.root() + "/DATA/NTRBSPY.2").c_str(), 0666), 0);
  StartSpy(nobody);
  EXPECT_TRUE(PaneShows("node 2 refused the spy"));
  EXPECT_TRUE(PaneShows("spy ended with 1"));
  Type(1, "nobody saw\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: nobody saw"));
  EXPECT_TRUE(Node(2).running());
}

// A spy that sends keys without pause (here F1, which does nothing) gets
// them taken at a keyboard's pace, and the node still hears the others.
TEST_F(SpyE2e, AFloodingSpyIsTakenAtAKeyboardsPaceAndTheNodeStillHears) {
  AnnAndHeadlessBob();
  const std::string path = tree_.root() + "/DATA/NTRBSPY.2";
  const int spy = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(spy, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::atomic<bool> flooding = true;
  std::atomic<long> taken_in = 0;  // packets the node's socket took
  std::thread flood([&] {
    const std::uint8_t f1[] = {0, 59};
    while (flooding) {
      if (send(spy, f1, sizeof f1, MSG_DONTWAIT | MSG_NOSIGNAL) == sizeof f1) {
        ++taken_in;
      }
    }
  });
  // By now the socket's queue is full: what it takes from here on is what
  // the node reads.
  Settle(std::chrono::milliseconds(1000));
  const long queued = taken_in;
  const auto start = std::chrono::steady_clock::now();
  Type(1, "during the flood\r");
  const bool heard = WaitFor(2, "Ann Arbor: during the flood");
  Settle(std::chrono::milliseconds(1000));
  flooding = false;
  flood.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(spy);
  EXPECT_TRUE(heard);
  // Two bytes a key at 30 a second, and a first burst.
  EXPECT_LE(taken_in - queued, static_cast<long>(15 * seconds) + 20)
      << seconds << " s, " << queued << " queued";
  Type(1, "after the flood\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: after the flood"));
}

// The spy of an earlier release never says it reads changes: it keeps
// getting whole frames, and sees the node's lines in them.
TEST_F(SpyE2e, ASpyOfAnEarlierReleaseGetsWholeFrames) {
  AnnAndHeadlessBob();
  const int spy = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(SocketPath());
  ASSERT_EQ(connect(spy, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  nb::Screen copy;
  int bells = -1;
  const auto shows = [&](const std::string& text) {
    for (int row = 1; row <= nb::Screen::kRows; ++row) {
      if (copy.RowText(row).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  Type(1, "for the earlier spy\r");
  int frames = 0;
  while (!shows("Ann Arbor: for the earlier spy")) {
    const std::string packet = NextPacket(spy);
    ASSERT_EQ(packet.size(), nb::kSpyFrameBytes) << "after " << frames << " frames";
    ASSERT_EQ(packet.substr(0, 4), "NBSP");
    ASSERT_TRUE(nb::ApplySpyFrame(
        std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()), &copy,
        &bells));
    ++frames;
  }
  EXPECT_TRUE(shows("Node: 2"));
  close(spy);
}

// Today's spy watching the door of an earlier release, which sends whole
// frames and takes every packet for keys: the spy's first packet is the
// lone 0 that such a door drops, and the frames are drawn.
TEST_F(SpyE2e, TodaysSpyDrawsTheWholeFramesOfAnEarlierDoor) {
  Enter(1, "ANN ARBOR");
  NodeStart start = OnCom1("stdio");
  start.env["NBCONSOLE"] = "none";
  start.env["NBSPYGROUP"] = "spy-e2e-no-such-group";  // its own socket stays away
  Enter(2, "BOB SMITH", start);
  // The earlier door: a socket at node 2's name.
  const int door = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un address = AddressOf(SocketPath());
  ASSERT_EQ(bind(door, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(door, 1), 0);
  StartSpy();
  int spy = -1;
  ASSERT_TRUE(WaitUntil([&] { return (spy = accept(door, nullptr, nullptr)) >= 0; }));
  const std::string hello = NextPacket(spy);
  EXPECT_EQ(hello, std::string(1, '\0'));

  nb::Screen screen;
  screen.MoveTo(1, 5);
  screen.Write("drawn by an earlier door");
  const nb::SpyFrame frame = nb::EncodeSpyFrame(screen);
  ASSERT_EQ(send(spy, frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
  EXPECT_TRUE(PaneShows("drawn by an earlier door"));
  screen.MoveTo(1, 6);
  screen.Write("and its next frame");
  const nb::SpyFrame next = nb::EncodeSpyFrame(screen);
  ASSERT_EQ(send(spy, next.data(), next.size(), MSG_NOSIGNAL), static_cast<ssize_t>(next.size()));
  EXPECT_TRUE(PaneShows("and its next frame"));
  close(spy);
  EXPECT_TRUE(PaneShows("node 2's session has ended"));
  close(door);
  unlink(SocketPath().c_str());
}

// The door of a build from before the spy offers no console: today's spy
// says so and ends.
TEST_F(SpyE2e, TodaysSpySaysAnOlderDoorOffersNoConsole) {
  const OlderDoor older = FindOlderDoor();
  if (!older.found()) {
    GTEST_SKIP() << older.why;
  }
  Enter(1, "ANN ARBOR");
  NodeStart start;
  start.program = older.natterby;
  Enter(2, "BOB SMITH", start);
  StartSpy();
  EXPECT_TRUE(PaneShows("node 2 offers no console"));
  EXPECT_TRUE(PaneShows("spy ended with 1"));
  Type(1, "the older door hears\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: the older door hears"));
}

}  // namespace
}  // namespace nbtest

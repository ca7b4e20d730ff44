// The bells between real doors: lines cross at once beside a door of an
// older build (which rings none), after a clean-up took the bells away, and
// to the same caller on a second node when the first one ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/chat_nodes.h"
#include "harness/older_door.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The bells of their names, and of their nodes' channels.
constexpr const char* kAnnsBell = "MSGS/NTRBBELL/U416E6E204172626F72";
constexpr const char* kBobsBell = "MSGS/NTRBBELL/U426F6220536D697468";
// A line rings its listeners at once: it stands on their screens a tenth
// of a second later. Where it waits for the periodic tick instead, it takes
// up to 2.5 seconds.
constexpr milliseconds kAtOnce{500};

class BellsE2e : public ChatNodesTest {
 protected:
  // How long the text takes to stand on the node's screen, from the moment
  // the line is typed at the other.
  milliseconds Crossing(int from, std::string_view line, int to, std::string_view shown) {
    const Deadline typed = Clock::now();
    Type(from, std::string(line) + "\r");
    EXPECT_TRUE(WaitFor(to, shown)) << Node(to).Describe();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - typed);
  }
  // Three lines each way between Ann on node 1 and Bob on node 2.
  void ExpectLinesCrossAtOnce() {
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_LT(Crossing(1, "from ann " + n, 2, "Ann Arbor: from ann " + n), kAtOnce) << i;
      EXPECT_LT(Crossing(2, "from bob " + n, 1, "Bob Smith: from bob " + n), kAtOnce) << i;
    }
  }
  std::string ActivityLog(int node) {
    const std::string name = "DATA/NTRBLOG." + std::to_string(node);
    return tree_.Exists(name) ? tree_.ReadFile(name) : std::string();
  }
};

// An older door rings no bells; today's door watches
// the ring itself while one is on, whichever started first.
class OlderDoorE2e : public BellsE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(OlderDoorE2e, LinesCrossAtOnceBothWaysAndTheBellsAloneServeOnceItLeft) {
  const OlderDoor older = FindOlderDoor();
  if (!older.found()) {
    GTEST_SKIP() << older.why;
  }
  NodeStart older_start;
  older_start.program = older.natterby;
  const bool older_first = GetParam();
  if (older_first) {
    Enter(1, kAnn, older_start);
    Enter(2, kBob);
  } else {
    Enter(2, kBob);
    Enter(1, kAnn, older_start);
    // Its arrival, which rang nothing, comes at the tick; from then on
    // every line does at once.
    ASSERT_TRUE(WaitFor(2, "Ann Arbor has entered the chat."));
  }
  ExpectLinesCrossAtOnce();
  EXPECT_NE(ActivityLog(2).find("A node without bells is on"), std::string::npos) << ActivityLog(2);

  Type(1, "/QUIT\r");
  ASSERT_TRUE(Node(1).ExitsWith(0));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has left the chat."));
  EXPECT_TRUE(WaitUntil([&] {
    return ActivityLog(2).find("No node without bells is on") != std::string::npos;
  })) << ActivityLog(2);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, OlderDoorE2e, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OlderFirst" : "OlderSecond";
                         });

// A sysop's clean-up of the shared directory takes the bells away while two
// callers chat: each node makes its own again at its next tick.
TEST_F(BellsE2e, BellsACleanUpTookAreMadeAgainAndLinesCrossAtOnce) {
  Enter(1, kAnn);
  Enter(2, kBob);
  const fs::path bells = fs::path(tree_.msg_dir()) / "NTRBBELL";
  for (const fs::directory_entry& bell : fs::directory_iterator(bells)) {
    fs::remove(bell.path());
  }
  ASSERT_TRUE(fs::is_empty(bells));
  // Both nodes' ticks have come once their own channels' bells are back.
  ASSERT_TRUE(WaitUntil([&] {
    return tree_.Exists(kAnnsBell) && tree_.Exists(kBobsBell) && tree_.Exists("MSGS/NTRBBELL/C1") &&
           tree_.Exists("MSGS/NTRBBELL/C2");
  }));
  ExpectLinesCrossAtOnce();
}

// Bells that cannot be made (a read-only bell directory) leave the nodes
// polling: lines still cross, and the activity log says the waits poll and
// why, not that inotify sees the changes.
TEST_F(BellsE2e, ABellDirectoryThatIsReadOnlyIsLoggedAsPolled) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting the bell directory read-only needs root";
  }
  const std::string bells = tree_.msg_dir() + "NTRBBELL";
  fs::create_directory(bells);
  if (std::system(("mount --bind " + bells + " " + bells +
                   " 2>/dev/null && mount -o remount,ro,bind " + bells + " 2>/dev/null")
                      .c_str()) != 0) {
    std::system(("umount " + bells + " 2>/dev/null").c_str());
    GTEST_SKIP() << "this machine does not let the test remount " << bells;
  }
  // Lazily: the nodes may still be running when the test ends.
  const struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount -l " + at).c_str()); }
  } unmount{bells};
  Enter(1, kAnn);
  Enter(2, kBob);
  EXPECT_LT(Crossing(1, "from ann", 2, "Ann Arbor: from ann"), kAtOnce);
  EXPECT_TRUE(WaitUntil([&] {
    return ActivityLog(2).find("Shared files are polled every 100 ms: the bell " + bells) !=
           std::string::npos;
  })) << ActivityLog(2);
  EXPECT_NE(ActivityLog(2).find("(Read-only file system)."), std::string::npos) << ActivityLog(2);
}

// The same caller on two nodes: the one that ends leaves the name's bell to
// the other, whose whispers still come at once.
TEST_F(BellsE2e, TheSameCallerOnTwoNodesKeepsTheNamesBellWhenOneEnds) {
  Enter(1, kAnn);
  Enter(2, kAnn);
  Enter(3, kBob);
  Type(1, "/QUIT\r");
  ASSERT_TRUE(Node(1).ExitsWith(0));
  EXPECT_TRUE(tree_.Exists(kAnnsBell));
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_LT(Crossing(3, "/ann psst " + n, 2, "Bob Smith whispers: psst " + n), kAtOnce) << i;
  }
  // The last one to answer to the name takes its bell along.
  Type(2, "/QUIT\r");
  ASSERT_TRUE(Node(2).ExitsWith(0));
  EXPECT_FALSE(tree_.Exists(kAnnsBell));
}

}  // namespace
}  // namespace nbtest

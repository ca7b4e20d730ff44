// The door under what a real host throws at it: signals of every kind,
// resource limits, settings that would fill the disk or the memory, files
// that are no files, and nobody watching the screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "harness/door_node.h"

namespace nbtest {
namespace {

constexpr const char* kLost = "The connection has been lost.";

class DoorFaults : public DoorNodeTest {
 protected:
  std::string NodeRecords() { return tree_.ReadFile("MSGS/NTRBNODE.DTA"); }
};

TEST_F(DoorFaults, EveryEndingSignalEndsTheSessionThroughItsShutdown) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {{SIGHUP, "SIGHUP"},   {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},
                        {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
                        {SIGALRM, "SIGALRM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.RemoveFile("DATA/NTRBLOG.1");
    PtySession door = StartNode();
    PassWelcome(door);
    ASSERT_TRUE(door.WaitForText("Node: 1", In(kWaitLimit)));
    door.Kill(c.number);
    EXPECT_TRUE(door.WaitForText(kLost, In(kWaitLimit)));
    EXPECT_TRUE(door.WaitForText("Error Type 254 at ", In(kWaitLimit)));
    EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
    EXPECT_EQ(NodeRecords(), std::string(10 * 256, '\0')) << "no ghost caller is left";
    const std::string log = tree_.ReadFile("DATA/NTRBLOG.1");
    EXPECT_NE(log.find(std::string(": ") + c.name + " received: the session ends.\r\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(DoorFaults, SignalsDuringTheShutdownDoNotCutItShort) {
  PtySession door = StartNode();
  PassWelcome(door);
  ASSERT_TRUE(door.WaitForText("Node: 1", In(kWaitLimit)));
  door.Kill(SIGTERM);
  // The report pauses a second; more signals arrive meanwhile.
  ASSERT_TRUE(door.WaitForText("Error Type 254 at ", In(kWaitLimit)));
  door.Kill(SIGINT);
  door.Kill(SIGHUP);
  door.Kill(SIGPIPE);
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
  EXPECT_EQ(NodeRecords(), std::string(10 * 256, '\0'));
  // The caller's profile was written back before the node was blanked.
  EXPECT_NE(tree_.ReadFile("DATA/NTRBLOG.1").find("Written: John Q"), std::string::npos);
}

TEST_F(DoorFaults, BrokenPipeIsIgnored) {
  PtySession door = StartNode();
  PassWelcome(door);
  door.Kill(SIGPIPE);
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.WaitForText("Thanks for chatting.", In(kWaitLimit)));
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
}

TEST_F(DoorFaults, MessageRingTooLargeForItsCountIsRefusedBeforeAnythingIsWritten) {
  NodeStart start;
  start.config = {BbsTree::ConfigLine("MSGREC", "99999999")};
  start.limits = {{RLIMIT_FSIZE, 20000ul * 1024}};  // ulimit -f 20000
  PtySession door = StartNode(start);
  EXPECT_TRUE(door.WaitForText("MSGREC 99999999 is too large", In(kWaitLimit)));
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBMSGS.DTA"));
  EXPECT_NE(tree_.ReadFile("DATA/NTRBERR.1").find("MSGREC 99999999 is too large"),
            std::string::npos);

  start.config = {BbsTree::ConfigLine("MSGREC", "100")};
  PtySession again = StartNode(start);
  PassWelcome(again);
  again.TypeKey(Key::kF10);
  EXPECT_TRUE(again.ExitsWith(0, In(kWaitLimit)));
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBMSGS.DTA").size(), 100u * 256);
}

TEST_F(DoorFaults, HugeNodeCountIsRefusedWithinAMemoryLimit) {
  NodeStart start;
  start.config = {BbsTree::ConfigLine("NODEREC", "2147483647")};
  start.limits = {{RLIMIT_AS, 2000000ul * 1024}};  // ulimit -v 2000000
  PtySession door = StartNode(start);
  EXPECT_TRUE(door.WaitForText("NODEREC 2147483647 x STRMLEN", In(kWaitLimit)));
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBNODE.DTA"));
}

TEST_F(DoorFaults, EmptyConfigurationDoesNotFillTheRootDirectory) {
  tree_.SetUpNode();
  tree_.WriteFile("NATTERBY.CFG", "");
  SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
  options.env["NBCONSOLE"] = "stdio";
  PtySession door(options);
  EXPECT_TRUE(door.WaitForText("DATAPATH is C:\\, the root directory (/)", In(kWaitLimit)));
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
  struct stat info;
  EXPECT_NE(stat("/NTRBLOG.1", &info), 0);
}

TEST_F(DoorFaults, FifoOrDeviceInPlaceOfADisplayFileIsMissing) {
  tree_.RemoveFile("DATA/WELCOME.BBS");
  ASSERT_EQ(mkfifo((tree_.data_dir() + "WELCOME.BBS").c_str(), 0644), 0);
  tree_.RemoveFile("DATA/HELLO.BBS");
  ASSERT_EQ(symlink("/dev/zero", (tree_.data_dir() + "HELLO.BBS").c_str()), 0);
  PtySession door = StartNode();
  EXPECT_TRUE(door.WaitForText(kBanner, In(kWaitLimit)));
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
}

TEST_F(DoorFaults, FifoInPlaceOfADropFileOrTheConfigurationIsRefused) {
  for (const char* name : {"NODE1/DOOR.SYS", "NATTERBY.CFG"}) {
    SCOPED_TRACE(name);
    tree_.SetUpNode();
    tree_.RemoveFile(name);
    ASSERT_EQ(mkfifo((tree_.root() + name).c_str(), 0644), 0);
    SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
    options.env["NBCONSOLE"] = "stdio";
    PtySession door(options);
    // Read without waiting for a writer that never comes.
    EXPECT_TRUE(door.WaitForText("Error Type 5 at ", In(kWaitLimit)));
    EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
    tree_.RemoveFile(name);
  }
}

TEST_F(DoorFaults, HeadlessFailuresReachStandardError) {
  // The door's stderr is the pty here, so what it says there is on the screen.
  NodeStart start;
  start.env = {{"NBCONSOLE", "none"}};
  const std::string prompts = tree_.ReadFile("DATA/NTRBPRO.DAT");
  tree_.WriteFile("DATA/NTRBPRO.DAT", prompts.substr(0, 150 * 129));
  PtySession door = StartNode(start);
  EXPECT_TRUE(door.WaitForText("NTRBPRO.DAT holds 150 prompts; 200 are needed.", In(kWaitLimit)));
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));

  // A run-time failure's report too: the user file is a directory.
  tree_.WriteFile("DATA/NTRBPRO.DAT", prompts);
  tree_.RemoveFile("DATA/NTRBUSER.DTA");
  ASSERT_EQ(mkdir((tree_.data_dir() + "NTRBUSER.DTA").c_str(), 0755), 0);
  PtySession broken = StartNode(start);
  EXPECT_TRUE(broken.WaitForText("Error Type 5 at ", In(kWaitLimit)));
  EXPECT_TRUE(broken.ExitsWith(0, In(kWaitLimit)));
}

TEST_F(DoorFaults, FourDigitBirthYearGivesTheRealAge) {
  DoorSys drop;
  drop.birth_date = "03/14/1971";
  PtySession door = StartNode(drop);
  PassWelcome(door);
  ASSERT_TRUE(door.WaitForText("Node: 1", In(kWaitLimit)));
  const std::string nodes = NodeRecords();
  ASSERT_EQ(nodes.size(), 10u * 256);
  EXPECT_GE(static_cast<unsigned char>(nodes[56]), 54);  // the age byte
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
}

TEST_F(DoorFaults, NodesOfTheRoomChannelsAreRefused) {
  DoorSys drop;
  drop.node = 251;
  PtySession door = StartNode(
      drop, {BbsTree::ConfigLine("NODEREC", "255"), BbsTree::ConfigLine("STRMLEN", "64")});
  EXPECT_TRUE(door.WaitForText("Node 251 has no record in", In(kWaitLimit)));
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
  EXPECT_NE(tree_.ReadFile("DATA/NTRBERR.251").find("the chat serves nodes 1 to 250."),
            std::string::npos);
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBNODE.DTA"));
}

}  // namespace
}  // namespace nbtest

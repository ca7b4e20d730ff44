// The door under what a real host throws at it: signals of every kind,
// resource limits, settings that would fill the disk or the memory, files
// that are no files, and nobody watching the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <string>

#include "harness/door_node.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

constexpr const char* kLost = "The connection has been lost.";

// A small tmpfs over a directory of the tree for one test, with what the
// directory held copied in; it needs the right to mount (root).
class ScopedTmpfs {
 public:
  // `directory` without its trailing slash.
  ScopedTmpfs(const std::string& directory, const char* size) : directory_(directory) {
    namespace fs = std::filesystem;
    const std::string saved = directory + ".saved";
    fs::rename(directory, saved);
    fs::create_directory(directory);
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::strerror(errno);
      fs::remove(directory);
      fs::rename(saved, directory);
      return;
    }
    mounted_ = true;
    fs::copy(saved, directory, fs::copy_options::recursive);
    fs::remove_all(saved);
  }
  ~ScopedTmpfs() {
    if (mounted_) {
      umount2(directory_.c_str(), MNT_DETACH);
    }
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool MakeReadOnly() {
    return mount("tmpfs", directory_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Takes every free block with one file.
  void Fill() {
    const std::string filler = directory_ + "/FILLER";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    static const std::string block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string why_;
};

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
    ASSERT_TRUE(door.WaitForText("Node: 1"));
    door.Kill(c.number);
    EXPECT_TRUE(door.WaitForText(kLost));
    EXPECT_TRUE(door.WaitForText("Error Type 254 at "));
    EXPECT_TRUE(door.ExitsWith(0));
    EXPECT_EQ(NodeRecords(), std::string(10 * 256, '\0')) << "no ghost caller is left";
    const std::string log = tree_.ReadFile("DATA/NTRBLOG.1");
    EXPECT_THAT(log, HasSubstr(std::string(": ") + c.name + " received: the session ends.\r\n"))
        << log;
  }
}

TEST_F(DoorFaults, SignalsDuringTheShutdownDoNotCutItShort) {
  PtySession door = StartNode();
  PassWelcome(door);
  ASSERT_TRUE(door.WaitForText("Node: 1"));
  door.Kill(SIGTERM);
  // The report pauses a second; more signals arrive meanwhile.
  ASSERT_TRUE(door.WaitForText("Error Type 254 at "));
  door.Kill(SIGINT);
  door.Kill(SIGHUP);
  door.Kill(SIGPIPE);
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_EQ(NodeRecords(), std::string(10 * 256, '\0'));
  // The caller's profile was written back before the node was blanked.
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBLOG.1"), HasSubstr("Written: John Q"));
}

TEST_F(DoorFaults, BrokenPipeIsIgnored) {
  PtySession door = StartNode();
  PassWelcome(door);
  door.Kill(SIGPIPE);
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.WaitForText("Thanks for chatting."));
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(DoorFaults, MessageRingTooLargeForItsCountIsRefusedBeforeAnythingIsWritten) {
  NodeStart start;
  start.config = {BbsTree::ConfigLine("MSGREC", "99999999")};
  start.limits = {{RLIMIT_FSIZE, 20000ul * 1024}};  // ulimit -f 20000
  PtySession door = StartNode(start);
  EXPECT_TRUE(door.WaitForText("MSGREC 99999999 is too large"));
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBMSGS.DTA"));
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBERR.1"), HasSubstr("MSGREC 99999999 is too large"));

  start.config = {BbsTree::ConfigLine("MSGREC", "100")};
  PtySession again = StartNode(start);
  PassWelcome(again);
  again.TypeKey(Key::kF10);
  EXPECT_TRUE(again.ExitsWith(0));
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBMSGS.DTA").size(), 100u * 256);
}

TEST_F(DoorFaults, HugeNodeCountIsRefusedWithinAMemoryLimit) {
  NodeStart start;
  start.config = {BbsTree::ConfigLine("NODEREC", "2147483647")};
  start.limits = {{RLIMIT_AS, 2000000ul * 1024}};  // ulimit -v 2000000
  PtySession door = StartNode(start);
  EXPECT_TRUE(door.WaitForText("NODEREC 2147483647 x STRMLEN"));
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBNODE.DTA"));
}

TEST_F(DoorFaults, EmptyConfigurationDoesNotFillTheRootDirectory) {
  tree_.SetUpNode();
  tree_.WriteFile("NATTERBY.CFG", "");
  SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
  options.env["NBCONSOLE"] = "stdio";
  PtySession door(options);
  EXPECT_TRUE(door.WaitForText("DATAPATH is C:\\, the root directory (/)"));
  EXPECT_TRUE(door.ExitsWith(0));
  struct stat info;
  EXPECT_NE(stat("/NTRBLOG.1", &info), 0);
}

TEST_F(DoorFaults, FifoOrDeviceInPlaceOfADisplayFileIsMissing) {
  tree_.RemoveFile("DATA/WELCOME.BBS");
  ASSERT_EQ(mkfifo((tree_.data_dir() + "WELCOME.BBS").c_str(), 0644), 0);
  tree_.RemoveFile("DATA/HELLO.BBS");
  ASSERT_EQ(symlink("/dev/zero", (tree_.data_dir() + "HELLO.BBS").c_str()), 0);
  PtySession door = StartNode();
  EXPECT_TRUE(door.WaitForText(kBanner));
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0));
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
    EXPECT_TRUE(door.WaitForText("Error Type 5 at "));
    EXPECT_TRUE(door.ExitsWith(0));
    tree_.RemoveFile(name);
  }
}

// A link planted at the name of a file the door writes leads nowhere: the
// file it points at is never written, and the error log says why. Without
// its activity log the session goes on; without a shared file it cannot.
TEST_F(DoorFaults, LinksPlantedAtTheFilesItWritesAreNotFollowed) {
  tree_.WriteFile("outside.txt", "keep\n");
  const std::string outside = tree_.root() + "outside.txt";
  ASSERT_EQ(symlink(outside.c_str(), (tree_.data_dir() + "NTRBLOG.1").c_str()), 0);
  {
    PtySession door = StartNode();
    PassWelcome(door);
    door.TypeKey(Key::kF10);
    EXPECT_TRUE(door.ExitsWith(0));
  }
  EXPECT_EQ(tree_.ReadFile("outside.txt"), "keep\n");
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBERR.1"),
              HasSubstr("DATA/NTRBLOG.1 is a symbolic link, which is not followed: the activity "
                        "log is not kept."));

  tree_.RemoveFile("DATA/NTRBLOG.1");
  tree_.RemoveFile("MSGS/NTRBMSGS.DTA");
  ASSERT_EQ(symlink(outside.c_str(), (tree_.msg_dir() + "NTRBMSGS.DTA").c_str()), 0);
  PtySession door = StartNode();
  EXPECT_TRUE(door.WaitForText("Error Type 5 at "));
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_EQ(tree_.ReadFile("outside.txt"), "keep\n");
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBERR.1"),
              HasSubstr("MSGS/NTRBMSGS.DTA is a symbolic link, which is not followed: the file "
                        "is not opened."));
}

TEST_F(DoorFaults, HeadlessFailuresReachStandardError) {
  // The door's stderr is the pty here, so what it says there is on the screen.
  NodeStart start;
  start.env = {{"NBCONSOLE", "none"}};
  const std::string prompts = tree_.ReadFile("DATA/NTRBPRO.DAT");
  tree_.WriteFile("DATA/NTRBPRO.DAT", prompts.substr(0, 150 * 129));
  PtySession door = StartNode(start);
  EXPECT_TRUE(door.WaitForText("NTRBPRO.DAT holds 150 prompts; 200 are needed."));
  EXPECT_TRUE(door.ExitsWith(0));

  // A run-time failure's report too: the user file is a directory.
  tree_.WriteFile("DATA/NTRBPRO.DAT", prompts);
  tree_.RemoveFile("DATA/NTRBUSER.DTA");
  ASSERT_EQ(mkdir((tree_.data_dir() + "NTRBUSER.DTA").c_str(), 0755), 0);
  PtySession broken = StartNode(start);
  EXPECT_TRUE(broken.WaitForText("Error Type 5 at "));
  EXPECT_TRUE(broken.ExitsWith(0));
}

TEST_F(DoorFaults, FourDigitBirthYearGivesTheRealAge) {
  DoorSys drop;
  drop.birth_date = "03/14/1971";
  PtySession door = StartNode(drop);
  PassWelcome(door);
  ASSERT_TRUE(door.WaitForText("Node: 1"));
  const std::string nodes = NodeRecords();
  ASSERT_EQ(nodes.size(), 10u * 256);
  EXPECT_GE(static_cast<unsigned char>(nodes[56]), 54);  // the age byte
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_F(DoorFaults, NodesOfTheRoomChannelsAreRefused) {
  DoorSys drop;
  drop.node = 251;
  PtySession door = StartNode(
      drop, {BbsTree::ConfigLine("NODEREC", "255"), BbsTree::ConfigLine("STRMLEN", "64")});
  EXPECT_TRUE(door.WaitForText("Node 251 has no record in"));
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_THAT(tree_.ReadFile("DATA/NTRBERR.251"), HasSubstr("the chat serves nodes 1 to 250."));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBNODE.DTA"));
}

TEST_F(DoorFaults, ReadOnlyDataDirectoryIsReportedAndEndsCleanly) {
  ScopedTmpfs data(tree_.root() + "DATA", "4m");
  if (!data.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << data.why() << "); run as root";
  }
  ASSERT_TRUE(data.MakeReadOnly());
  PtySession door = StartNode();
  // The activity log cannot be made: the logs' own handler reports it.
  EXPECT_TRUE(door.WaitForText("Error Type 150 at "));
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBNODE.DTA"));
}

TEST_F(DoorFaults, FullDiskEndsCleanlyAndLeavesNoHalfFile) {
  ScopedTmpfs msgs(tree_.root() + "MSGS", "256k");
  if (!msgs.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << msgs.why() << "); run as root";
  }
  msgs.Fill();
  PtySession door = StartNode();
  // The message ring cannot be written whole: reported, nothing half made.
  EXPECT_TRUE(door.WaitForText("Error Type 101 at "));
  EXPECT_TRUE(door.ExitsWith(0));
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree_.msg_dir())) {
    EXPECT_EQ(entry.path().filename(), "FILLER");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(DoorFaults, FullDiskMidSessionKeepsEveryRecord) {
  ScopedTmpfs data(tree_.root() + "DATA", "4m");
  if (!data.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << data.why() << "); run as root";
  }
  // One caller's session lays out the user file; the disk then fills up.
  {
    PtySession first = StartNode();
    PassWelcome(first);
    ASSERT_TRUE(first.WaitForText("Node: 1"));
    first.TypeKey(Key::kF10);
    ASSERT_TRUE(first.ExitsWith(0));
  }
  const std::string users = tree_.ReadFile("DATA/NTRBUSER.DTA");
  data.Fill();
  // A new caller on node 2 needs a new user record: the append fails.
  DoorSys other;
  other.node = 2;
  other.name = "CARL JONES";
  PtySession second = StartNode(other);
  EXPECT_TRUE(second.WaitForText("Error Type 101 at "));
  EXPECT_TRUE(second.ExitsWith(0));
  EXPECT_EQ(tree_.ReadFile("DATA/NTRBUSER.DTA").substr(0, users.size()), users);
  // The first caller still gets in and finds the profile as it was.
  PtySession again = StartNode();
  PassWelcome(again);
  EXPECT_TRUE(again.WaitForText("Node: 1"));
  again.TypeKey(Key::kF10);
  EXPECT_TRUE(again.ExitsWith(0));
}

}  // namespace
}  // namespace nbtest

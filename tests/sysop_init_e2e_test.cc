// What a new sysop does first: lay out a tree with natterby-sysop init and
// start a local session in it, as the README says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "harness/bbs_tree.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

// natterby-sysop init lays out a tree of two nodes in `tree`.
::testing::AssertionResult InitTree(const std::string& tree) {
  SessionOptions init;
  init.program = NATTERBY_SYSOP_PATH;
  init.args = {"init", tree, "--nodes", "2"};
  PtySession tool(init);
  return tool.ExitsWith(0);
}

// The door on node 1 of such a tree, at this terminal as its console.
SessionOptions NodeOneOf(const std::string& tree) {
  SessionOptions options;
  options.program = NATTERBY_PATH;
  options.working_dir = tree + "/node1";
  options.env["NBCONSOLE"] = "stdio";
  return options;
}

TEST(SysopInit, FreshTreeRunsALocalSession) {
  BbsTree scratch;  // only for its temporary directory
  const std::string tree = scratch.root() + "bbs";
  ASSERT_TRUE(InitTree(tree));
  PtySession door(NodeOneOf(tree));
  ASSERT_TRUE(door.WaitForText("Where every node of this BBS meets"));  // WELCOME
  ASSERT_TRUE(door.WaitForText("-- More --"));
  door.Type(" ");
  EXPECT_TRUE(door.WaitForText("Natterby Professional v1.01 from Velmorasoft..."));
  EXPECT_TRUE(door.WaitForText("Natterby brings the callers"));  // HELLO
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_TRUE(std::filesystem::exists(tree + "/msgs/NTRBNODE.DTA"));
  EXPECT_TRUE(std::filesystem::exists(tree + "/data/NTRBLOG.1"));

  // A second init over the tree is refused.
  SessionOptions again;
  again.program = NATTERBY_SYSOP_PATH;
  again.args = {"init", tree};
  PtySession tool(again);
  EXPECT_FALSE(tool.ExitsWith(0));
}

// Every file and directory that init and a session make has the mode the
// README gives, less the umask: the profiles rw-rw----, everything else
// rw-rw-r-- (directories rwxrwxr-x), never writable by everybody.
TEST(SysopInit, EveryFileTakesItsModeUnderAnyUmask) {
  namespace fs = std::filesystem;
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    BbsTree scratch;
    const std::string tree = scratch.root() + "bbs";
    const mode_t before = umask(mask);
    ASSERT_TRUE(InitTree(tree));
    {
      PtySession door(NodeOneOf(tree));
      ASSERT_TRUE(door.WaitForText("-- More --"));
      door.Type(" ");
      ASSERT_TRUE(door.WaitForText("Natterby brings the callers"));
      door.TypeKey(Key::kF10);
      ASSERT_TRUE(door.ExitsWith(0));
    }
    umask(before);
    int checked = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
      struct stat info {};
      ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
      const std::string name = entry.path().filename().string();
      mode_t expected = 0664;
      if (S_ISDIR(info.st_mode)) {
        expected = 0775;
      } else if (name.rfind("NTRBUSER.", 0) == 0) {
        expected = 0660;
      }
      EXPECT_EQ(info.st_mode & 07777, expected & ~mask) << entry.path();
      ++checked;
    }
    // The tree, its three directories, NATTERBY.CFG, the shipped data, the
    // drop files, the shared files and the logs.
    EXPECT_GT(checked, 20);
    EXPECT_TRUE(fs::exists(tree + "/data/NTRBUSER.DTA"));
    EXPECT_TRUE(fs::exists(tree + "/msgs/NTRBSTRM.DTA"));
  }
}

}  // namespace
}  // namespace nbtest

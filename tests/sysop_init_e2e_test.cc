// What a new sysop does first: lay out a tree with natterby-sysop init and
// start a local session in it, as the README says, or start one with
// scripts/run-local.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "harness/bbs_tree.h"
#include "harness/host_tools.h"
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

// The first run-local.sh builds what a local session needs and nothing of
// the tests: seen through a cmake on PATH that only notes its arguments
// (and a package query that finds everything installed), with a tree that
// has no node 3, so that the script stops after building.
TEST(SysopInit, RunLocalBuildsTheProgramsOnly) {
  namespace fs = std::filesystem;
  BbsTree scratch;
  const std::string bin = scratch.root() + "bin/";
  const std::string calls = scratch.root() + "cmake-calls";
  fs::create_directories(bin);
  std::ofstream(bin + "cmake") << "#!/bin/sh\necho \"$*\" >> " << calls << "\n";
  std::ofstream(bin + "dpkg-query") << "#!/bin/sh\necho 'install ok installed'\n";
  for (const char* tool : {"cmake", "dpkg-query"}) {
    fs::permissions(bin + tool, fs::perms::owner_all);
  }
  std::ofstream(scratch.root() + "NATTERBY.CFG");
  const auto [status, out] = RunCommand("NATTERBY_TREE=" + scratch.root() + " PATH=" + bin +
                                        ":$PATH " NB_SOURCE_DIR "/scripts/run-local.sh 3");
  EXPECT_NE(status, 0);
  EXPECT_THAT(out, ::testing::HasSubstr("has no node 3")) << out;
  std::ifstream in(calls);
  std::string line;
  int builds = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "--build") {
      continue;
    }
    ++builds;
    std::set<std::string> targets;
    bool parallel = false;
    bool naming = false;
    while (words >> word) {
      parallel = parallel || (word.rfind("-j", 0) == 0 && word.size() > 2);
      if (word.rfind("-", 0) == 0) {
        naming = word == "--target";
      } else if (naming) {
        targets.insert(word);
      }
    }
    EXPECT_TRUE(parallel) << line;
    EXPECT_EQ(targets,
              (std::set<std::string>{"natterby", "natterbyf", "natterby-sysop", "shipped_data"}))
        << line;
  }
  EXPECT_EQ(builds, 1);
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

// What a new sysop does first: lay out a tree with natterby-sysop init and
// start a local session in it, as the README says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/bbs_tree.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

TEST(SysopInit, FreshTreeRunsALocalSession) {
  BbsTree scratch;  // only for its temporary directory
  const std::string tree = scratch.root() + "bbs";
  {
    SessionOptions init;
    init.program = NATTERBY_SYSOP_PATH;
    init.args = {"init", tree, "--nodes", "2"};
    PtySession tool(init);
    ASSERT_TRUE(tool.ExitsWith(0, In(kWaitLimit)));
  }
  SessionOptions options;
  options.program = NATTERBY_PATH;
  options.working_dir = tree + "/node1";
  options.env["NBCONSOLE"] = "stdio";
  PtySession door(options);
  ASSERT_TRUE(door.WaitForText("Where every node of this BBS meets", In(kWaitLimit)));  // WELCOME
  ASSERT_TRUE(door.WaitForText("-- More --", In(kWaitLimit)));
  door.Type(" ");
  EXPECT_TRUE(door.WaitForText("Natterby Professional v1.01 from Velmorasoft...", In(kWaitLimit)));
  EXPECT_TRUE(door.WaitForText("Natterby brings the callers", In(kWaitLimit)));  // HELLO
  door.TypeKey(Key::kF10);
  EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
  EXPECT_TRUE(std::filesystem::exists(tree + "/msgs/NTRBNODE.DTA"));
  EXPECT_TRUE(std::filesystem::exists(tree + "/data/NTRBLOG.1"));

  // A second init over the tree is refused.
  SessionOptions again;
  again.program = NATTERBY_SYSOP_PATH;
  again.args = {"init", tree};
  PtySession tool(again);
  EXPECT_FALSE(tool.ExitsWith(0, In(kWaitLimit)));
}

}  // namespace
}  // namespace nbtest

// Start-up of both doors as a BBS runs them: in a node directory, on the
// local console, with the drop files it wrote (or failed to write).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/bbs_tree.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Both builds start up the same way; only their serial drivers differ.
class DoorStart : public ::testing::TestWithParam<const char*> {
 protected:
  PtySession StartDoor(int node = 1) { return PtySession(tree_.DoorSession(node, GetParam())); }

  BbsTree tree_;
};

TEST_P(DoorStart, EndsWhenDoorSysIsMissing) {
  tree_.WriteUserInfo();
  tree_.WriteConfig();
  PtySession door = StartDoor();
  EXPECT_TRUE(door.WaitForText("DOOR.SYS not found!"));
  EXPECT_TRUE(door.ExitsWith(0));
}

TEST_P(DoorStart, EndsWhenUserInfoIsMissing) {
  tree_.WriteDoorSys();
  tree_.WriteConfig();
  PtySession door = StartDoor();
  EXPECT_TRUE(door.WaitForText("USERINFO.DAT not found!"));
  EXPECT_TRUE(door.ExitsWith(0));
  EXPECT_THAT(door.ScreenText(), Not(HasSubstr("DOOR.SYS not found!")));
}

TEST_P(DoorStart, ReportsAMissingConfigurationFile) {
  // The general BBS directory exists but holds no NATTERBY.CFG.
  DoorSys drop;
  drop.general_dir = tree_.msg_dir();
  tree_.WriteDoorSys(drop);
  tree_.WriteUserInfo(drop);
  tree_.WriteConfig();  // in the root, where line 34 no longer points
  PtySession door = StartDoor();
  EXPECT_TRUE(door.WaitForText("Error Type 2 at "));
  // No failure shows in the exit status; the report on the screen is all.
  EXPECT_TRUE(door.ExitsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Doors, DoorStart, ::testing::Values(NATTERBY_PATH, NATTERBYF_PATH),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "Uart" : "Fossil");
                         });

}  // namespace
}  // namespace nbtest

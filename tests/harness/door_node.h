// The fixture that end-to-end session tests start from: a throw-away BBS
// tree with the shipped prompt and display files, and the door started on
// one of its nodes as a BBS starts it, with the pty as the local console.
//
//   PtySession door = StartNode();
//   PassWelcome(door);
//   door.TypeKey(Key::kF10);
//   EXPECT_TRUE(door.ExitsWith(0, In(kWaitLimit)));
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness/bbs_tree.h"
#include "harness/pty_session.h"

namespace nbtest {

inline constexpr const char* kBanner = "Natterby Professional v1.01 from Velmorasoft...";
// The last question of each step of a first visit.
inline constexpr const char* kHandleQuestion = "Which name would you like to use?";
inline constexpr const char* kGenderQuestion = "Press F or M, then Enter:";
inline constexpr const char* kPreferenceQuestion = "Press S, G or B, then Enter:";

// How one node is started; the defaults are a local caller on node 1.
struct NodeStart {
  DoorSys door;
  std::vector<std::string> config;  // extra NATTERBY.CFG lines
  std::map<std::string, std::string> env = {{"NBCONSOLE", "stdio"}};
  std::vector<std::pair<int, unsigned long>> limits;  // as SessionOptions
  std::vector<std::pair<int, int>> descriptors;       // as SessionOptions
  std::string program = NATTERBY_PATH;
};

class DoorNodeTest : public ::testing::Test {
 protected:
  DoorNodeTest() { tree_.InstallData(NB_SHIPPED_DATA_DIR); }

  // Writes the node's drop files and the configuration, then starts it.
  PtySession StartNode(const NodeStart& start) {
    tree_.SetUpNode(start.door, start.config);
    SessionOptions options = tree_.DoorSession(start.door.node, start.program);
    for (const auto& [name, value] : start.env) {
      options.env[name] = value;
    }
    options.limits = start.limits;
    options.descriptors = start.descriptors;
    return PtySession(options);
  }
  PtySession StartNode(const DoorSys& door = {}, const std::vector<std::string>& config = {}) {
    NodeStart start;
    start.door = door;
    start.config = config;
    return StartNode(start);
  }

  // Past the welcome screen's pause to the banner.
  static void PassWelcome(PtySession& door) {
    ASSERT_TRUE(door.WaitForText("-- More --", In(kWaitLimit)));
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText(kBanner, In(kWaitLimit)));
  }

  // A first visit answered as a hurried caller does: the BBS name, then
  // Enter for the gender and the preference.
  static void PassFirstVisit(PtySession& door) {
    ASSERT_TRUE(door.WaitForText(kHandleQuestion, In(kWaitLimit)));
    door.Type("1\r");
    ASSERT_TRUE(door.WaitForText(kGenderQuestion, In(kWaitLimit)));
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText(kPreferenceQuestion, In(kWaitLimit)));
    door.Type("\r");
  }

  BbsTree tree_;
};

}  // namespace nbtest

// The fixture that end-to-end session tests start from: a throw-away BBS
// tree with the shipped prompt and display files, and the door started on
// one of its nodes as a BBS starts it, with the pty as the local console.
//
//   PtySession door = StartNode();
//   PassWelcome(door);
//   door.TypeKey(Key::kF10);
//   EXPECT_TRUE(door.ExitsWith(0));
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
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
  ~DoorNodeTest() override = default;

  // The one start-up: writes the node's drop files and the configuration,
  // and gives the door's session options with the start's environment.
  SessionOptions NodeOptions(const NodeStart& start) {
    tree_.SetUpNode(start.door, start.config);
    SessionOptions options = tree_.DoorSession(start.door.node, start.program);
    for (const auto& [name, value] : start.env) {
      options.env[name] = value;
    }
    options.limits = start.limits;
    options.descriptors = start.descriptors;
    return options;
  }
  PtySession StartNode(const NodeStart& start) { return PtySession(NodeOptions(start)); }
  PtySession StartNode(const DoorSys& door = {}, const std::vector<std::string>& config = {}) {
    NodeStart start;
    start.door = door;
    start.config = config;
    return StartNode(start);
  }

  // Reads the door's output, and every other program's the fixture runs,
  // until the text stands on its screen.
  ::testing::AssertionResult WaitOn(PtySession& door, std::string_view text,
                                    Deadline deadline = In(kWaitLimit)) {
    while (!door.screen().Contains(text) && Clock::now() < deadline && door.running()) {
      PumpOthers();
      door.Pump(std::min(deadline, In(std::chrono::milliseconds(20))));
    }
    // The last word (and the message) from the door's own wait.
    return door.WaitForText(text, Clock::now());
  }
  // What else must keep flowing while one door is waited on.
  virtual void PumpOthers() {}

  // Past the welcome screen's pause to the banner.
  static void PassWelcome(PtySession& door) {
    ASSERT_TRUE(door.WaitForText("-- More --"));
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText(kBanner));
  }

  // A first visit answered as a hurried caller does: the handle offered as
  // `handle_choice` (1 is the BBS name), then Enter for the gender and,
  // where it is asked, the preference.
  void AnswerFirstVisit(PtySession& door, std::string_view handle_choice = "1") {
    ASSERT_TRUE(WaitOn(door, kHandleQuestion));
    PumpOthers();
    door.Type(std::string(handle_choice) + "\r");
    ASSERT_TRUE(WaitOn(door, kGenderQuestion));
    door.Type("\r");
    const Deadline deadline = In(kWaitLimit);
    while (!door.screen().Contains(kPreferenceQuestion) && !door.screen().Contains("All set") &&
           Clock::now() < deadline) {
      PumpOthers();
      door.Pump(std::min(deadline, In(std::chrono::milliseconds(20))));
    }
    if (door.screen().Contains(kPreferenceQuestion)) {
      door.Type("\r");
    }
  }

  BbsTree tree_;
};

}  // namespace nbtest

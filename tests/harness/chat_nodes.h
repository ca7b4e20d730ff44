// Several nodes of one BBS tree in the chat at once: each a real door on a
// pty of its own, typed into and read back as a sysop at that node's
// console would. Every wait keeps all nodes' output flowing, so that no
// node blocks on a full terminal while the test watches another.
//
//   Enter(1, kAnn);
//   Enter(2, kBob);
//   Type(1, "hello\r");
//   EXPECT_TRUE(WaitFor(2, "Ann Arbor: hello"));
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/door_sys_format.h"
#include "harness/caller_terminal.h"
#include "harness/door_node.h"
#include "harness/host_tools.h"

namespace nbtest {

// The callers of most tests, by their DOOR.SYS names; the first visit
// makes handles of them ("Ann Arbor").
inline constexpr const char* kAnn = "ANN ARBOR";
inline constexpr const char* kBob = "BOB SMITH";
inline constexpr const char* kCarl = "CARL JONES";

class ChatNodesTest : public DoorNodeTest {
 protected:
  // Starts the caller on the node, passes the welcome (and a first visit,
  // answered with the BBS name and no gender or preference) and waits
  // until the caller is placed: the who-is-here heading, or the join menu.
  PtySession& Enter(int node, const std::string& name, NodeStart start = {},
                    std::string_view placed = "You are in") {
    PtySession& door = Launch(node, name, std::move(start));
    EXPECT_TRUE(WaitFor(node, "-- More --"));
    door.Type("\r");
    EXPECT_TRUE(WaitUntil([&] {
      return door.screen().Contains(placed) || door.screen().Contains(kHandleQuestion);
    })) << door.Describe();
    if (!door.screen().Contains(placed)) {
      AnswerFirstVisit(node);
    }
    EXPECT_TRUE(WaitFor(node, placed));
    return door;
  }

  // Starts the door on the node for the caller, and nothing more.
  PtySession& Launch(int node, const std::string& name, NodeStart start = {}) {
    start.door.node = node;
    start.door.name = name;
    nodes_[node] = std::make_unique<PtySession>(NodeOptions(start));
    return *nodes_[node];
  }

  using DoorNodeTest::AnswerFirstVisit;
  void AnswerFirstVisit(int node, std::string_view handle_choice = "1") {
    AnswerFirstVisit(Node(node), handle_choice);
  }

  PtySession& Node(int node) { return *nodes_.at(node); }
  // The screen-search helpers of the node's screen.
  int RowOf(int node, std::string_view text) { return Node(node).screen().RowOf(text); }
  int CountOf(int node, std::string_view text) { return Node(node).screen().CountOf(text); }

  // A DOOR.SYS for COM1 at `rate`, the caller at the far end of `line`.
  static NodeStart OnCom1(const std::string& line, const char* program = NATTERBY_PATH,
                          const std::string& rate = "9600") {
    NodeStart start;
    start.door.com_port = "COM1:";
    start.door.lines[nb::door_sys::kLockedRate] = rate;
    start.env["NBLINE"] = line;
    start.program = program;
    return start;
  }
  // Reads every node's output until the caller on a line sees the text.
  ::testing::AssertionResult CallerSees(CallerTerminal& caller, std::string_view text) {
    if (WaitUntil([&] { return caller.screen().Contains(text); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the caller did not see \"" << text << "\"\n"
                                         << caller.screen().Dump();
  }
  // The welcome and the first visit, answered by the caller on the line.
  void CallerEnters(CallerTerminal& caller) {
    ASSERT_TRUE(CallerSees(caller, "-- More --"));
    caller.Type("\r");
    ASSERT_TRUE(CallerSees(caller, kHandleQuestion));
    caller.Type("1\r");
    ASSERT_TRUE(CallerSees(caller, kGenderQuestion));
    caller.Type("\r");
    ASSERT_TRUE(CallerSees(caller, kPreferenceQuestion));
    caller.Type("\r");
    ASSERT_TRUE(CallerSees(caller, "You are in the main channel."));
  }

  // Ann Arbor on node 1 and Bob Smith on node 2 in a private chat, asked
  // for by Ann.
  void PrivateChatOfTwo() {
    Enter(1, kAnn);
    Enter(2, kBob);
    Type(1, "/CHAT bob\r");
    ASSERT_TRUE(WaitFor(2, "Type /CHAT Ann Arbor to accept."));
    Type(2, "/CHAT ann arbor\r");
    ASSERT_TRUE(WaitFor(1, "You are now in a private chat with Bob Smith."));
    ASSERT_TRUE(WaitFor(2, "You are now in a private chat with Ann Arbor."));
  }

  // Ann Arbor, Bob Smith and Carl Jones on nodes 1 to 3, the other two in
  // Ann's opened channel, her split screen on and every window standing on
  // every screen.
  void SplitScreenOfThree() {
    Enter(1, kAnn);
    Enter(2, kBob);
    Enter(3, kCarl);
    Type(1, "/J\r/UNLOCK\r");
    ASSERT_TRUE(WaitFor(1, "Your channel is open"));
    Type(2, "/JOIN ann\r");
    Type(3, "/JOIN ann\r");
    ASSERT_TRUE(WaitFor(2, "You are in Ann Arbor's channel."));
    ASSERT_TRUE(WaitFor(3, "You are in Ann Arbor's channel."));
    Type(1, "/SPLIT\r");
    for (int node : {1, 2, 3}) {
      ASSERT_TRUE(WaitFor(node, "Split screen")) << node;
      ASSERT_TRUE(WaitUntil([&] {
        return RowOf(node, "Carl Jones") != 0 && RowOf(node, "Bob Smith") != 0 &&
               RowOf(node, "Ann Arbor") != 0;
      })) << Node(node).Describe();
    }
  }

  // Keys at the node's console.
  void Type(int node, std::string_view text) {
    PumpAll();
    Node(node).Type(text);
  }

  // Reads every node's output until the text stands on the node's screen.
  ::testing::AssertionResult WaitFor(int node, std::string_view text,
                                     Deadline deadline = In(kWaitLimit)) {
    return WaitOn(Node(node), text, deadline);
  }

  // Reads every node's output until the condition on the screens holds.
  template <typename Condition>
  bool WaitUntil(Condition holds, Deadline deadline = In(kWaitLimit)) {
    return PumpUntil(
        holds, [this] { PumpAll(); }, deadline);
  }

  // Types a key at the node and waits for its echo at the input prompt,
  // then takes it back: whatever the node had to show for the keys before
  // it stands on the screen by then.
  ::testing::AssertionResult CaughtUp(int node) {
    Type(node, "~");
    ::testing::AssertionResult echoed = WaitFor(node, "> ~");
    Type(node, "\b");
    return echoed;
  }

  // Reads every node's output for a while: for what must not appear.
  void Settle(std::chrono::milliseconds period = std::chrono::milliseconds(600)) {
    const Deadline until = In(period);
    while (Clock::now() < until) {
      PumpAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // natterby-sysop run in the background while every node's output is read,
  // so that no door blocks on its terminal meanwhile.
  CommandResult SysopTool(const std::string& arguments) {
    // RunCommand takes both streams.
    auto running =
        std::async(std::launch::async, [command = std::string(NATTERBY_SYSOP_PATH) + " " +
                                                  arguments] { return RunCommand(command); });
    WaitUntil(
        [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        In(std::chrono::seconds(60)));
    return running.get();
  }

  // Forgets every node's screen, so that what follows is read afresh.
  void ForgetScreens() {
    PumpAll();
    for (auto& [node, door] : nodes_) {
      door->ForgetScreen();
    }
  }

  void PumpOthers() override { PumpAll(); }
  void PumpAll() {
    for (auto& [node, door] : nodes_) {
      door->Pump();
    }
    for (auto& pump : pumps_) {
      pump();
    }
  }

  std::map<int, std::unique_ptr<PtySession>> nodes_;
  // More to read while waiting: callers on their serial lines.
  std::vector<std::function<void()>> pumps_;
};

}  // namespace nbtest

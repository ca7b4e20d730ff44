// Two first-time callers on two nodes choosing the same new handle at the
// same moment: every time exactly one of them gets it, and the other is
// told it belongs to somebody else.
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

constexpr const char* kNewHandleQuestion = "Your new handle (up to 25 characters):";
constexpr const char* kTaken = "That handle is empty or belongs to somebody else";

class HandleRaceE2e : public ChatNodesTest {};

TEST_F(HandleRaceE2e, OneNewHandleGoesToOneOfTwoCallersChoosingItAtOnce) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string handle = "Same Handle" + std::to_string(round);
    for (int node : {1, 2}) {
      Launch(node, std::string(node == 1 ? "ANN R" : "BOB R") + std::to_string(round));
      ASSERT_TRUE(WaitFor(node, "-- More --"));
      Type(node, "\r");
      ASSERT_TRUE(WaitFor(node, kHandleQuestion));
      Type(node, "3\r");
      ASSERT_TRUE(WaitFor(node, kNewHandleQuestion));
      Type(node, handle);
      ASSERT_TRUE(WaitFor(node, handle));
    }
    // Both Enters as close together as two writes go.
    Node(1).Type("\r");
    Node(2).Type("\r");
    for (int node : {1, 2}) {
      ASSERT_TRUE(WaitFor(node, kGenderQuestion));
    }
    const bool one_refused = Node(1).screen().Contains(kTaken);
    const bool two_refused = Node(2).screen().Contains(kTaken);
    EXPECT_NE(one_refused, two_refused) << Node(1).Describe() << Node(2).Describe();
    for (int node : {1, 2}) {
      Type(node, "\r");
      ASSERT_TRUE(WaitUntil([&] {
        return Node(node).screen().Contains(kPreferenceQuestion) ||
               Node(node).screen().Contains("You are in");
      }));
      if (Node(node).screen().Contains(kPreferenceQuestion)) {
        Type(node, "\r");
      }
      ASSERT_TRUE(WaitFor(node, "You are in"));
      Type(node, "/Q\r");
    }
    for (int node : {1, 2}) {
      ASSERT_TRUE(Node(node).ExitsWith(0));
      nodes_.erase(node);
    }
  }
}

}  // namespace
}  // namespace nbtest

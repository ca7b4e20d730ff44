// The sysop's screen under the terminals sysops use: an old vt100 entry
// full of padding.
#include <gtest/gtest.h>

#include <string>

#include "harness/door_node.h"

namespace nbtest {
namespace {

class ConsoleE2e : public DoorNodeTest {
 protected:
  PtySession StartOn(const std::string& term) {
    tree_.SetUpNode();
    SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
    options.env["NBCONSOLE"] = "stdio";
    options.term = term;
    return PtySession(options);
  }
};

TEST_F(ConsoleE2e, Vt100PaddingIsNeverWrittenAsText) {
  PtySession door = StartOn("vt100");
  ASSERT_NO_FATAL_FAILURE(PassWelcome(door));
  ASSERT_NO_FATAL_FAILURE(PassFirstVisit(door));
  ASSERT_TRUE(door.WaitForText("You are in the main channel.", In(kWaitLimit)));
  door.Type("hello\r");
  ASSERT_TRUE(door.WaitForText("hello", In(kWaitLimit)));
  EXPECT_EQ(door.ScreenText().find("$<"), std::string::npos) << door.Describe();
}

}  // namespace
}  // namespace nbtest

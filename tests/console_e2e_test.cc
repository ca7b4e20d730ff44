// The sysop's screen under the terminals sysops use: an old vt100 entry
// full of padding, a window smaller than the screen, and a terminal that
// cannot place its cursor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/door_node.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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
  ASSERT_NO_FATAL_FAILURE(AnswerFirstVisit(door));
  ASSERT_TRUE(door.WaitForText("You are in the main channel."));
  door.Type("hello\r");
  ASSERT_TRUE(door.WaitForText("hello"));
  EXPECT_THAT(door.ScreenText(), Not(HasSubstr("$<"))) << door.Describe();
}

TEST_F(ConsoleE2e, ATooSmallTerminalSaysSoUntilItIsLargeEnough) {
  PtySession door = StartOn("xterm-256color");
  ASSERT_NO_FATAL_FAILURE(PassWelcome(door));
  door.Resize(24, 80);
  EXPECT_TRUE(door.WaitForText("This terminal is 80x24; the console needs 80x25."));
  door.Resize(25, 80);
  EXPECT_TRUE(door.WaitForText(kBanner));
  EXPECT_FALSE(door.screen().Contains("the console needs 80x25"));
}

TEST_F(ConsoleE2e, ALocalSessionOnATerminalWithoutCursorAddressingIsRefused) {
  PtySession door = StartOn("dumb");
  EXPECT_TRUE(door.WaitForText("A local session (COM0) needs the console's keyboard"));
  EXPECT_TRUE(door.ExitsWith(0));
}

}  // namespace
}  // namespace nbtest

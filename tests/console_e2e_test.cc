// The sysop's screen under the terminals sysops use: an old vt100 entry
// full of padding, the common 80x24 window and a smaller one, and terminal
// types that cannot place the cursor or that this host does not know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "harness/door_node.h"
#include "harness/tmux_pane.h"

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

// On 80x24 the chat window is one row shorter and the status lines stand
// on the last two rows; a resize to 25 rows and back moves them along.
TEST_F(ConsoleE2e, An80x24TerminalShowsTheChatWithTheStatusLinesBelow) {
  PtySession door = StartOn("xterm-256color");
  door.Resize(24, 80);
  ASSERT_NO_FATAL_FAILURE(PassWelcome(door));
  ASSERT_NO_FATAL_FAILURE(AnswerFirstVisit(door));
  ASSERT_TRUE(door.WaitForText("You are in the main channel."));
  door.Type("hello from the sysop\r");
  ASSERT_TRUE(door.WaitForText("hello from the sysop"));
  const auto shows_on = [&](int row, const std::string& text) {
    const Deadline deadline = In(kWaitLimit);
    while (door.RowText(row).find(text) == std::string::npos && Clock::now() < deadline) {
      door.Pump(In(std::chrono::milliseconds(50)));
    }
    return door.RowText(row).find(text) != std::string::npos;
  };
  EXPECT_TRUE(shows_on(24, "Node: 1")) << door.Describe();
  EXPECT_TRUE(shows_on(23, "Natterby v1.01 Pro")) << door.Describe();
  EXPECT_EQ(door.PcAttributeAt(24, 2), 0x1F) << door.Describe();
  EXPECT_FALSE(door.screen().Contains("Make it larger")) << door.Describe();
  door.Resize(25, 80);
  EXPECT_TRUE(shows_on(25, "Node: 1")) << door.Describe();
  EXPECT_TRUE(shows_on(24, "Natterby v1.01 Pro")) << door.Describe();
  door.Resize(24, 80);
  EXPECT_TRUE(shows_on(24, "Node: 1")) << door.Describe();
  door.Type("still typing\r");
  EXPECT_TRUE(door.WaitForText("still typing")) << door.Describe();
}

// The same in a real terminal: a default tmux pane of 80x24 runs the door
// to the chat, with the status lines on its last two rows.
TEST_F(ConsoleE2e, TheDoorInAnEightyByTwentyFourTmuxPaneReachesTheChat) {
  tree_.SetUpNode();
  const SessionOptions options = tree_.DoorSession(1, NATTERBY_PATH);
  TmuxPane pane("console");
  ASSERT_TRUE(pane.Start("cd " + options.working_dir +
                             " && env -u LINES -u COLUMNS -u NBLINE NBCONSOLE=stdio " +
                             options.program,
                         "door", 24));
  // Waits until the pane shows one of the texts; returns the pane.
  const auto shows_one_of = [&](std::initializer_list<std::string_view> texts) {
    const Deadline deadline = In(kWaitLimit);
    std::string shown;
    while (std::none_of(texts.begin(), texts.end(),
                        [&](std::string_view text) {
                          return (shown = pane.Text()).find(text) != std::string::npos;
                        }) &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return shown;
  };
  const auto shows = [&](std::string_view text) {
    return shows_one_of({text}).find(text) != std::string::npos;
  };
  ASSERT_TRUE(shows("-- More --")) << pane.Text();
  ASSERT_TRUE(pane.Keys("Enter"));
  ASSERT_TRUE(shows(kHandleQuestion)) << pane.Text();
  ASSERT_TRUE(pane.Keys("1 Enter"));
  ASSERT_TRUE(shows(kGenderQuestion)) << pane.Text();
  ASSERT_TRUE(pane.Keys("Enter"));
  if (shows_one_of({kPreferenceQuestion, "All set"}).find(kPreferenceQuestion) !=
      std::string::npos) {
    ASSERT_TRUE(pane.Keys("Enter"));
  }
  ASSERT_TRUE(shows("You are in the main channel.")) << pane.Text();
  ASSERT_TRUE(pane.Keys("'hello from tmux' Enter"));
  EXPECT_TRUE(shows("hello from tmux")) << pane.Text();
  EXPECT_THAT(pane.Row(23), HasSubstr("Natterby v1.01 Pro")) << pane.Text();
  EXPECT_THAT(pane.Row(24), HasSubstr("Node: 1")) << pane.Text();
  EXPECT_THAT(pane.Text(), Not(HasSubstr("Make it larger")));
  ASSERT_TRUE(pane.Keys("'/Q' Enter"));
  EXPECT_TRUE(shows("door ended with 0")) << pane.Text();
}

TEST_F(ConsoleE2e, ATooSmallTerminalSaysSoUntilItIsLargeEnough) {
  PtySession door = StartOn("xterm-256color");
  ASSERT_NO_FATAL_FAILURE(PassWelcome(door));
  door.Resize(23, 80);
  EXPECT_TRUE(door.WaitForText("This terminal is 80x23; the console needs 80x24."));
  door.Resize(25, 80);
  EXPECT_TRUE(door.WaitForText(kBanner));
  EXPECT_FALSE(door.screen().Contains("the console needs 80x24"));
}

// Refused with a terminal type that works here, never with one that does
// not (a hint naming TERM=dumb sent sysops to a type that cannot work).
TEST_F(ConsoleE2e, ALocalSessionOnATerminalTypeThatCannotWorkIsRefusedWithOneThatCan) {
  for (const char* term : {"dumb", "xterm-no-such-type"}) {
    PtySession door = StartOn(term);
    // Read as written: the terminal wraps the long lines anywhere.
    door.KeepTranscript();
    EXPECT_TRUE(door.WaitForText("A local session (COM0) needs the console's keyboard")) << term;
    EXPECT_TRUE(door.ExitsWith(0)) << term;
    EXPECT_THAT(door.transcript(),
                HasSubstr("this console has no screen: the terminal type \"" + std::string(term)))
        << door.transcript();
    EXPECT_THAT(door.transcript(), HasSubstr("TERM=xterm-256color works here."));
    EXPECT_THAT(door.transcript(), Not(HasSubstr("TERM=dumb")));
  }
}

}  // namespace
}  // namespace nbtest

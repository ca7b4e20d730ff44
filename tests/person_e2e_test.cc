// Person to person between real nodes: the private chat, pages, the split
// screen and the ignore list.
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/host_tools.h"
#include "harness/pty_session.h"
#include "shared/node_format.h"

namespace nbtest {
namespace {

class PersonE2e : public ChatNodesTest {};

TEST_F(PersonE2e, PrivateChatCarriesKeystrokesBothWaysUntilQuit) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Type(1, "/CHAT bob\r");
  ASSERT_TRUE(WaitFor(1, "You have asked Bob Smith for a private chat."));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor would like a private chat with you."));
  ASSERT_TRUE(WaitFor(2, "Type /CHAT Ann Arbor to accept."));
  Type(2, "/CHAT ann arbor\r");
  ASSERT_TRUE(WaitFor(2, "You are now in a private chat with Ann Arbor."));
  ASSERT_TRUE(WaitFor(1, "You are now in a private chat with Bob Smith."));
  ForgetScreens();
  Type(1, "hello bobx");
  ASSERT_TRUE(WaitFor(2, "hello bobx"));
  Type(1, "\b");  // the backspace erases on the other screen too
  ASSERT_TRUE(WaitUntil([&] { return RowOf(2, "hello bob") != 0 && RowOf(2, "hello bobx") == 0; }))
      << Node(2).Describe();
  Type(1, "\r");
  Type(2, "hi ann\r");
  ASSERT_TRUE(WaitFor(1, "hi ann"));
  Type(2, "quit\r");
  EXPECT_TRUE(WaitFor(2, "Your private chat with Ann Arbor has ended."));
  EXPECT_TRUE(WaitFor(1, "Your private chat with Bob Smith has ended."));
  // Back in the channel: lines reach the other again.
  Type(1, "back in the channel\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: back in the channel"));
}

TEST_F(PersonE2e, PagesReachOtherChannelsButNotTheProfileScreen) {
  // NODEINFO.DAT of the BBS: node 5 idle and pageable, node 6 busy.
  using nb::kNodeInfoRecordSize;
  namespace field = nb::node_info_field;
  std::string info(8 * kNodeInfoRecordSize, '\0');
  info[5 * kNodeInfoRecordSize + field::kBbsStatus] = 3;
  info[6 * kNodeInfoRecordSize + field::kBbsStatus] = 3;
  info[6 * kNodeInfoRecordSize + field::kActivity] = 1;
  tree_.WriteFile("NODEINFO.DAT", info);
  Enter(1, kAnn);
  Enter(2, kBob);
  Type(2, "/J\r");
  ASSERT_TRUE(WaitFor(2, "You have joined Bob Smith's channel."));
  Type(1, "/PAGE bob are you there?\r");
  ASSERT_TRUE(WaitFor(2, "Page from Ann Arbor: are you there?"));
  Type(2, "/CONFIG\r");
  ASSERT_TRUE(WaitFor(2, "Your choice:"));
  Type(1, "/PAGE bob hello again\r");
  ASSERT_TRUE(WaitFor(1, "You paged Bob Smith: hello again"));
  Type(1, "/PAGE 5\r");
  EXPECT_TRUE(WaitFor(1, "BBS node 5 has been paged."));
  Type(1, "/PAGE 6\r");
  EXPECT_TRUE(WaitFor(1, "BBS node 6 cannot be paged just now."));
  // A broadcast, which the profile screen does show, comes after the page.
  const CommandResult posted = SysopTool("broadcast 'After the pages.' " + tree_.root());
  EXPECT_EQ(posted.status, 0) << posted.output;
  EXPECT_TRUE(WaitFor(2, "[Sysop] After the pages."));
  EXPECT_FALSE(Node(2).screen().Contains("hello again")) << Node(2).Describe();
  EXPECT_EQ(static_cast<int>(
                tree_.ReadFile("NODEINFO.DAT")[5 * kNodeInfoRecordSize + field::kDoorStatus]),
            2);
}

TEST_F(PersonE2e, SplitScreenWindowsForThreeMembers) {
  ASSERT_NO_FATAL_FAILURE(SplitScreenOfThree());
  // Heading rows 2, 9 and 16, the members in node order below the own.
  EXPECT_EQ(RowOf(2, "Bob Smith"), 2);
  EXPECT_EQ(RowOf(2, "Ann Arbor"), 9);
  EXPECT_EQ(RowOf(2, "Carl Jones"), 16);
  // Every node lays the screen out anew as each member's join notice
  // comes in, forgetting what was typed before: let the notices settle.
  Settle();
  Type(2, "typed by bob");
  EXPECT_TRUE(WaitUntil([&] { return Node(1).RowText(10).substr(0, 12) == "typed by bob"; }))
      << Node(1).Describe();
  // On Carl's screen Bob has the third window.
  EXPECT_TRUE(WaitUntil([&] { return Node(3).RowText(17).substr(0, 12) == "typed by bob"; }))
      << Node(3).Describe();
  Type(3, std::string(78, 'c') + "d");
  EXPECT_TRUE(WaitUntil([&] { return Node(1).RowText(18).substr(0, 1) == "d"; }))
      << Node(1).Describe();
  // Carl leaves: two windows on the other screens.
  Type(3, "\r/Q\r");
  EXPECT_TRUE(WaitFor(3, "You are in Ann Arbor's channel."));
  EXPECT_TRUE(WaitUntil([&] { return RowOf(1, "Bob Smith") == 12 && RowOf(1, "Carl") == 0; }))
      << Node(1).Describe();
  // The owner switches it off for everybody.
  Type(1, "\r/SPLIT\r");
  EXPECT_TRUE(WaitFor(1, "You are in Ann Arbor's channel."));
  EXPECT_TRUE(WaitFor(2, "You are in Ann Arbor's channel."));
}

TEST_F(PersonE2e, IgnoringTwiceTakesTwoEntriesOfThirtyTwo) {
  // Each IGNORE posts its notice: no posting limit for 33 of them at once.
  NodeStart start;
  start.config = {"POSTRATE 0"};
  Enter(1, kAnn, start);
  Enter(2, kBob, start);
  Enter(3, kCarl, start);
  for (int i = 0; i < 32; ++i) {
    Type(2, "/IGN ann arbor\r");
  }
  Type(2, "/IGNORE ann arbor\r");  // the 33rd, answered after the others
  ASSERT_TRUE(WaitFor(2, "That did not work: there is no such user, node or place here."));
  Type(2, "/UNIGNORE ann arbor\r");
  ASSERT_TRUE(WaitFor(2, "You are no longer ignoring ANN ARBOR."));
  Type(1, "still ignored?\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: still ignored?"));
  Type(3, "after ann\r");
  ASSERT_TRUE(WaitFor(2, "Carl Jones: after ann"));
  EXPECT_FALSE(Node(2).screen().Contains("still ignored?")) << Node(2).Describe();
}

}  // namespace
}  // namespace nbtest

// The split screen of a node channel as one member's session shows it.
#include "present/split_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

using test::ChatScript;
using test::TestNode;

class SplitScreenTest : public ChatScript {
 protected:
  SplitScreen& split() { return door().chat().split; }
  // John opens his channel and splits it with Ann and Carl inside.
  void SplitWithAnnAndCarl() {
    StartWithAnn();
    Then([&] {
      carl_ = OtherNode(3, "Carl");
      Move(*ann_, 1, SessionState::SplitScreen);
      Move(*carl_, 1, SessionState::SplitScreen);
      Type("/J\r/UNLOCK\r/SPLIT\r");
    });
  }
  void Keys(int node, const std::string& keys) {
    TestNode& member = node == 2 ? *ann_ : *carl_;
    for (char ch : keys) {
      member.files.streams().StreamPut(node, static_cast<std::uint8_t>(ch));
    }
  }
  std::unique_ptr<TestNode> carl_;
};

TEST_F(SplitScreenTest, ThreeMembersGetThreeWindowsAndTheirKeys) {
  SplitWithAnnAndCarl();
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).session_state(), SessionState::SplitScreen);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(split().height_of(k), 6) << k;
      EXPECT_EQ(split().top_of(k), 2 + 7 * (k - 1)) << k;  // rows 2, 9, 16
      EXPECT_EQ(split().node_of(k), k) << k;
    }
    EXPECT_EQ(split().node_of(4), 0);
    EXPECT_TRUE(host_.console().ScreenRow(1).find("<186:>") == 0);
    EXPECT_THAT(host_.console().ScreenRow(9), HasSubstr("Ann"));
    EXPECT_THAT(host_.console().ScreenRow(16), HasSubstr("Carl"));
    Keys(2, "hi@ there\b\bre");
    Keys(3, std::string(78, 'c') + "d");
    Type("me");
  });
  Then([&] {
    EXPECT_EQ(host_.console().ScreenRow(3).substr(0, 2), "me");
    EXPECT_EQ(host_.console().ScreenRow(10).substr(0, 10), "hi there  ");
    // The 79th character starts the window's next line.
    EXPECT_EQ(host_.console().ScreenRow(17), std::string(78, 'c') + "  ");
    EXPECT_EQ(host_.console().ScreenRow(18).substr(0, 2), "d ");
    EXPECT_EQ(split().CurrentLine(1), "me");
    // Ann leaves: the others get the room.
    Move(*ann_, 0);
    Post(*ann_, MsgLeave, "", "", 1);
  });
  Then([&] {
    EXPECT_EQ(split().node_of(2), 3);
    EXPECT_EQ(split().height_of(1), 9);
    EXPECT_EQ(split().top_of(2), 12);
    // Carl slips away without a word: the periodic check notices.
    Move(*carl_, 1, SessionState::InChannel);
    AdvanceTicks(46);
  });
  Then([&] {
    EXPECT_EQ(split().node_of(2), 0);
    EXPECT_EQ(split().height_of(1), 20);
  });
  RunSession();
  EXPECT_THAT(ActivityLog(), HasSubstr("Split Screen Reset"));
}

TEST_F(SplitScreenTest, FullWindowScrollsUp) {
  SplitWithAnnAndCarl();
  Then([&] {
    for (int i = 1; i <= 7; ++i) {
      Keys(2, "line " + std::to_string(i) + "\r");
    }
  });
  Then([&] {
    // Six lines of window 2 are rows 10 to 15; the first went up and out.
    EXPECT_EQ(host_.console().ScreenRow(10).substr(0, 6), "line 3");
    EXPECT_EQ(host_.console().ScreenRow(14).substr(0, 6), "line 7");
    EXPECT_EQ(host_.console().ScreenRow(15).substr(0, 6), "      ");
  });
  RunSession();
}

TEST_F(SplitScreenTest, SeventhMemberHasNoWindow) {
  WriteConfig("NODEREC  8\r\n");
  std::vector<std::unique_ptr<TestNode>> members;
  StartWithAnn();
  Then([&] {
    for (int n = 3; n <= 7; ++n) {
      members.push_back(OtherNode(n, "Member " + std::to_string(n)));
      Move(*members.back(), 1, SessionState::SplitScreen);
    }
    Move(*ann_, 1, SessionState::SplitScreen);
    Type("/J\r/UNLOCK\r/SPLIT\r");
  });
  Then([&] {
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(split().node_of(k), k) << k;  // nodes 1 to 6, node 7 left out
      EXPECT_EQ(split().height_of(k), 2);
    }
    EXPECT_EQ(split().top_of(6), 17);
  });
  RunSession();
}

}  // namespace
}  // namespace nb

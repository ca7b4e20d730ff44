// The lists and information screens, as a caller in the chat asks for them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ChatScript;
using test::Exchange;
using test::TestNode;

// Runs whole sessions against a fake host and compares the text sent. Prompts appear there as
// <number:substitute>, so <4:3> is prompt 4 filled with node 3.
class ListsTest : public ChatScript {
 protected:
  // NODEINFO.DAT with the BBS's status and activity for nodes 3 to 6.
  void WriteNodeInfo() {
    // Eleven zeroed records cover indexes 0 to 10, with node n at n times the record size. A node
    // not set below has status 0, which prints no row.
    std::string info(11 * kNodeInfoRecordSize, '\0');
    auto set = [&](int node, int status, int activity, const std::string& caller) {
      const std::size_t at = node * kNodeInfoRecordSize;
      info[at + node_info_field::kBbsStatus] = static_cast<char>(status);
      info[at + node_info_field::kActivity] = static_cast<char>(activity);
      // The caller's name is stored as a length byte followed by its characters.
      info[at + node_info_field::kCallerName] = static_cast<char>(caller.size());
      info.replace(at + node_info_field::kCallerName + 1, caller.size(), caller);
    };
    set(3, 2, 0, "");
    set(4, 3, 1, "Bbs Guy");
    set(5, 1, 0, "");
    set(6, 9, 0, "");
    host_.files().SetFile("/chat/NODEINFO.DAT", info);
  }
  // Holds the extra nodes for the length of the test, so their callers are still present when the
  // lists are drawn.
  std::vector<std::unique_ptr<TestNode>> others_;
};

TEST_F(ListsTest, UserListShowsChatNodesAndTheBbsStatusOfTheRest) {
  WriteNodeInfo();
  const std::vector<Exchange> lines = {{"/USERS", "<2:>\r\n<3:>\r\n"}};
  StartWithAnn();
  Then([&] {
    // Ann, on node 2, goes into node 1's channel, which must show under its owner's name, John Q.
    Move(*ann_, 1);
    door().chat().ignores.AddIgnore("Ann");
    others_.push_back(OtherNode(3, "Hidden Harry"));
    others_.back()->files.nodes().own().hidden = 1;
    others_.back()->files.nodes().WriteOwn();
    others_.push_back(OtherNode(7, "Menu Mo"));
    // ChoosingChannel is neither offline nor listed, so node 7 should give no row at all.
    Move(*others_.back(), 0, SessionState::ChoosingChannel);
    others_.push_back(OtherNode(8, "Cora"));
    Move(*others_.back(), 252, SessionState::Configuring);
  });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
  const std::string& list = answers_[0];
  // Node 3 is in the chat but hidden, so its row shows BBS status 2 as prompt 15. Node 4 has
  // status 3 with activity 1, which gives prompts 16 and 17.
  EXPECT_THAT(
      list, HasSubstr("<4:1>John Q<5:>\r\n<4:2>Ann<6:John Q><9:>\r\n<4:3><15:>\r\n"
                      "<4:4><16:Bbs Guy><17:>\r\n<4:5><14:>\r\n<4:8>Cora<8:Static Room><13:>\r\n"))
      << list;
  EXPECT_THAT(list, Not(HasSubstr("<4:6>")));  // a status without a prompt
  EXPECT_THAT(list, Not(HasSubstr("Menu Mo")));
  EXPECT_THAT(list, Not(HasSubstr("Harry")));
}

TEST_F(ListsTest, RoomListAndWhoIsHereCountOnlyVisibleCallersInAChannel) {
  // R2 configures channel 252, where Dora goes below; R3 is set up so that the viewer may not
  // enter it.
  WriteConfig("R2ENABLE\r\nR2KEYWRD DEN\r\nR2TITLE  The Den\r\nR3ENABLE\r\nR3MINSEC 99\r\n");
  StartWithAnn();
  Then([&] {
    Move(*ann_, 1);
    ann_->files.nodes().own().title = "";
    others_.push_back(OtherNode(3, "Hidden Harry"));
    others_.back()->files.nodes().own().hidden = 1;
    others_.back()->files.nodes().WriteOwn();
    // Bob and Carl are not moved, so they stay in the main channel with John Q. That makes the
    // expected count 3, with hidden Harry left out.
    others_.push_back(OtherNode(4, "Bob"));
    others_.push_back(OtherNode(5, "Carl"));
    others_.push_back(OtherNode(6, "Dora"));
    Move(*others_.back(), 252);
  });
  const std::vector<Exchange> lines = {
      {"/ROOMS", "<22:>\r\n<23:>\r\n"},
      {"", "<37:>\r\n<41:Bob><43:><41:Carl><45:>\r\n"},
  };
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
  const std::string& rooms = answers_[0];
  // The name has 21 characters and 31 spaces fill it to 52.
  EXPECT_THAT(rooms, HasSubstr("<24:>Natterby Main Channel" + std::string(31, ' ') +
                               "<27:><26:>3<27:><29:><27:><31:>\r\n"))
      << rooms;
  // "John Q's" takes 8 of 26 columns, and the empty title is all 26 spaces. The count of 1 is Ann.
  EXPECT_THAT(rooms, HasSubstr("<24:>John Q's" + std::string(18, ' ') + "<25:>" +
                               std::string(26, ' ') + "<27:><26:>1<27:><28:><27:><31:>\r\n"))
      << rooms;
  // The keyword is filled to 11 columns and the title to 41; a room row ends after the count's
  // column, with no open or invited mark.
  EXPECT_THAT(rooms, HasSubstr("<24:>DEN" + std::string(8, ' ') + "<25:>The Den" +
                               std::string(34, ' ') + "<27:><26:>1<27:>\r\n"))
      << rooms;
  EXPECT_THAT(rooms, Not(HasSubstr("Static Room")));  // room 3 is closed to him
}

// A bridge lists the remote people of its channel: the caller's channel's
// are shown after the callers, marked as elsewhere, while the bridge runs.
// The test's prompt file ends before the marks, as an older release's
// does: their texts are the shipped ones.
TEST_F(ListsTest, RemotePeopleOfTheChannelAreListedAsElsewhereWhileTheirBridgeRuns) {
  const std::string line = "\x1b[1;34;40mElsewhere: \x1b[1;37;40m";
  const std::string mark = "\x1b[1;30;40m (elsewhere)";
  std::unique_ptr<BridgeFile> main_bridge;
  std::unique_ptr<BridgeFile> room_bridge;
  StartWithAnn();
  Then([&] {
    main_bridge = BridgeListing(kMainChannel, {"Cy of Harbour", "Bob \x1b[2Jof IRC"});
    room_bridge = BridgeListing(251, {"Zed of Quay"});
  });
  const std::vector<Exchange> listed = {
      {"/USERS",
       "<4:2>Ann<5:>\r\n" + line + "Cy of Harbour<5:>\r\n" + line + "Bob [2Jof IRC<5:>\r\n"},
      {"", "<37:>\r\n<41:Ann><43:><41:Cy of Harbour>" + mark + "<43:><41:Bob [2Jof IRC>" + mark +
               "<45:>\r\n"},
  };
  TypeLines(listed);
  // Killed: its lock is gone with its open file, its records stay.
  Then([&] { main_bridge.reset(); });
  const std::vector<Exchange> gone = {{"", "<37:>\r\n<41:Ann><44:>\r\n"}};
  TypeLines(gone);
  RunSession();
  ASSERT_EQ(answers_.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_THAT(answers_[i], HasSubstr(listed[i].answer));
    EXPECT_THAT(answers_[i], Not(HasSubstr("Zed")));
  }
  EXPECT_THAT(answers_[2], HasSubstr(gone[0].answer));
  EXPECT_THAT(answers_[0], Not(HasSubstr("\x1b[2J")));
}

TEST_F(ListsTest, WhoIsHereAloneAndTheInformationScreen) {
  // Question 2 is left unset to prove that a gap prints nothing.
  WriteConfig("REG1     Favourite food?\r\nREG3     Pets?\r\n");
  const std::vector<Exchange> lines = {
      {"", "<37:>\r\n<40:>\r\n"},
      {"/INFO ann",
       "<87:Ann>\r\n\r\nAnn<88:30>unknown unknown<89:Springfield>\r\n\r\n"
       "<90:Favourite food?>\r\n<91:>\r\n<90:Pets?>\r\n<91:>\r\n"},
      {"/I nobody", "<86:NOBODY>\r\n"},
  };
  StartWithAnn();
  // With Ann away in channel 5, John Q is alone in the main channel and gets the nobody-here
  // ending.
  Then([&] { Move(*ann_, 5); });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ListsTest, InformationScreenWithoutPreferences) {
  WriteConfig("NOSPREF\r\n");
  // Prompt 92 replaces 88, and the single "unknown" left is the gender.
  const std::vector<Exchange> lines = {{"/INFO ann", "Ann<92:30> unknown<89:Springfield>"}};
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

// The user file cut in the middle of a record while nodes run: that user
// reads as nobody, and the viewer's session goes on.
TEST_F(ListsTest, AUserRecordCutShortIsNobodysInformation) {
  // John Q's own record must still read, so the second command shows that only the cut one is
  // lost.
  const std::vector<Exchange> lines = {{"/INFO ann", "<86:ANN>\r\n"}, {"/INFO john q", "<87:"}};
  StartWithAnn();
  Then([&] {
    const std::string users = host_.files().FileBytes("/chat/NTRBUSER.DTA");
    // The cut below is right only for exactly two records: it keeps the first whole and 50 bytes
    // of Ann's.
    ASSERT_EQ(users.size(), 2 * kUserRecordSize);
    host_.files().SetFile("/chat/NTRBUSER.DTA", users.substr(0, kUserRecordSize + 50));
  });
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
  // A failed read that stopped the program would have put an error report on the screen.
  EXPECT_FALSE(ScreenShows("Error Type"));
}

}  // namespace
}  // namespace nb

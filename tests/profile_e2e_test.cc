// Actions between real nodes, and callers' profiles: the first visit, the
// next call, and the profile screen as another node's INFO shows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/chat_nodes.h"
#include "harness/older_door.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

class ProfileE2e : public ChatNodesTest {};

TEST_F(ProfileE2e, AnActionReadsRightOnEveryNodeAndASecretOneOnlyForItsTarget) {
  Enter(1, "ANN ARBOR");
  Enter(2, "BOB SMITH");
  Enter(3, "CARL JONES");
  Type(1, "hug bob smith\r");
  EXPECT_TRUE(WaitFor(1, "You hug Bob Smith."));
  EXPECT_TRUE(WaitFor(2, "Ann Arbor hugs you."));
  EXPECT_TRUE(WaitFor(3, "Ann Arbor hugs Bob Smith."));
  Type(1, "wink bob smith secretly\r");  // a whole name: "bob" alone is nobody
  EXPECT_TRUE(WaitFor(1, "You wink at Bob Smith. (secretly)"));
  EXPECT_TRUE(WaitFor(2, "Ann Arbor winks at you. (secretly)"));
  Type(1, "and now for all\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: and now for all"));
  EXPECT_FALSE(Node(3).screen().Contains("winks")) << Node(3).Describe();
}

// The shipped list has eight-letter verbs (FACEPALM, HIGHFIVE): on the
// list each verb stands as a word of its own, and no row reaches the 80th
// column.
TEST_F(ProfileE2e, TheActionListShowsEveryShippedVerbAsAWordOfItsOwn) {
  std::ifstream shipped(std::string(NB_SHIPPED_DATA_DIR) + "/NTRBACTN.LST");
  std::vector<std::string> verbs;
  for (std::string line; std::getline(shipped, line);) {
    std::string verb;
    std::istringstream(line.substr(0, 8)) >> verb;
    std::transform(verb.begin(), verb.end(), verb.begin(), ::toupper);
    if (verbs.empty() || verbs.back() != verb) {
      verbs.push_back(verb);
    }
  }
  ASSERT_THAT(verbs, ::testing::Contains("FACEPALM"));
  Enter(1, "ANN ARBOR");
  Type(1, "/a list\r");
  ASSERT_TRUE(WaitFor(1, "Action words: " + std::to_string(verbs.size()) + "."));
  const VtermScreen& screen = Node(1).screen();
  std::vector<std::string> listed;
  for (int row = screen.RowOf("Action words you can use here") + 2;
       row < screen.RowOf("Action words: "); ++row) {
    const std::string text = screen.RowText(row);
    EXPECT_EQ(text[79], ' ') << screen.Dump();
    std::istringstream words(text);
    for (std::string word; words >> word;) {
      listed.push_back(word);
    }
  }
  EXPECT_EQ(listed, verbs) << screen.Dump();
}

TEST_F(ProfileE2e, AHandleChosenOnTheFirstVisitStaysAndIsNobodyElses) {
  NodeStart start;
  start.config = {"REG1     Favourite food?"};
  {
    PtySession& first = Enter(1, "ANN ARBOR", start, "Which name would you like to use?");
    (void)first;
    Type(1, "3\r");
    ASSERT_TRUE(WaitFor(1, "Your new handle (up to 25 characters):"));
    Type(1, "Lady Ann\r");
    ASSERT_TRUE(WaitFor(1, kGenderQuestion));
    Type(1, "f\r");
    ASSERT_TRUE(WaitFor(1, kPreferenceQuestion));
    Type(1, "s\r");
    ASSERT_TRUE(WaitFor(1, "All set: your profile is ready."));
    ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
    Type(1, "/Q\r");
    ASSERT_TRUE(Node(1).ExitsWith(0));
  }
  // The next call: straight into the chat under the handle.
  Enter(1, "ANN ARBOR", start);
  EXPECT_FALSE(Node(1).screen().Contains(kHandleQuestion));
  EXPECT_TRUE(Node(1).screen().Contains("Node 1: Lady Ann in the main channel"))
      << Node(1).Describe();

  // Somebody else may not take it.
  Enter(2, "BOB SMITH", start, kHandleQuestion);
  Type(2, "3\r");
  ASSERT_TRUE(WaitFor(2, "Your new handle (up to 25 characters):"));
  Type(2, "lady ann\r");
  EXPECT_TRUE(WaitFor(2, "That handle is empty or belongs to somebody else"));
  Type(2, "\r\r");
  ASSERT_TRUE(WaitFor(2, "You are in the main channel."));

  // Ann fills in her profile; Bob reads it.
  Type(1, "/CONFIG\r");
  ASSERT_TRUE(WaitFor(1, "Your choice:"));
  Type(1, "4\r");
  ASSERT_TRUE(WaitFor(1, "Where are you from?"));
  Type(1, "Ann Arbor, Michigan\r");
  ASSERT_TRUE(WaitFor(1, "Location    Ann Arbor, Michigan"));
  Type(1, "5\r");
  ASSERT_TRUE(WaitFor(1, "Your answer:"));
  Type(1, "Pancakes\r");
  ASSERT_TRUE(WaitFor(1, "    Pancakes"));
  Type(1, "Q\r");
  ASSERT_TRUE(WaitFor(1, "Your profile has been saved."));
  ASSERT_TRUE(WaitFor(2, "Lady Ann has finished editing their profile."));
  Type(2, "/INFO lady ann\r");
  EXPECT_TRUE(WaitFor(2, "About Lady Ann"));
  EXPECT_TRUE(WaitFor(2, "from Ann Arbor, Michigan"));
  EXPECT_TRUE(WaitFor(2, "Favourite food?"));
  EXPECT_TRUE(WaitFor(2, "    Pancakes"));
}

// An alias that is another caller's handle is refused on the profile
// screen as a typed handle is: nobody comes to share Bob Beta's name.
TEST_F(ProfileE2e, AnAliasThatIsAnotherCallersHandleIsRefused) {
  Enter(1, "BOB BETA");
  NodeStart carl;
  carl.door.alias = "Bob Beta";
  Enter(2, "CARL JONES", carl);
  Type(2, "/CONFIG\r");
  ASSERT_TRUE(WaitFor(2, "Your choice:"));
  Type(2, "1\r");
  ASSERT_TRUE(WaitFor(2, kHandleQuestion));
  ForgetScreens();
  Type(2, "2\r");
  EXPECT_TRUE(WaitFor(2, "That handle is empty or belongs to somebody else"));
  ASSERT_TRUE(WaitFor(2, "Your choice:"));
  EXPECT_TRUE(Node(2).screen().Contains("Handle      Carl Jones")) << Node(2).Describe();
  Type(2, "Q\r");
  EXPECT_TRUE(WaitFor(1, "Carl Jones has finished editing their profile.")) << Node(1).Describe();
  EXPECT_FALSE(Node(1).screen().Contains("Bob Beta has finished")) << Node(1).Describe();
}

// A door of an earlier build beside today's reads the user index as it
// always did: a handle claimed here is found there, and is refused to the
// earlier door's own new caller.
TEST_F(ProfileE2e, AnEarlierBuildsDoorSeesTheHandlesClaimedHere) {
  const OlderDoor older = FindOlderDoor();
  if (!older.found()) {
    GTEST_SKIP() << older.why;
  }
  Enter(1, "CARL JONES", {}, kHandleQuestion);
  Type(1, "3\r");
  ASSERT_TRUE(WaitFor(1, "Your new handle (up to 25 characters):"));
  Type(1, "Fresh Handle\r");
  ASSERT_TRUE(WaitFor(1, kGenderQuestion));
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(1, kPreferenceQuestion));
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));

  NodeStart earlier;
  earlier.program = older.natterby;
  Enter(2, "ANN ARBOR", earlier, kHandleQuestion);
  Type(2, "3\r");
  ASSERT_TRUE(WaitFor(2, "Your new handle (up to 25 characters):"));
  Type(2, "fresh handle\r");
  EXPECT_TRUE(WaitFor(2, "That handle is empty or belongs to somebody else"));
  Type(2, "\r\r");
  ASSERT_TRUE(WaitFor(2, "You are in the main channel."));
  Type(2, "/INFO fresh handle\r");
  EXPECT_TRUE(WaitFor(2, "About Fresh Handle")) << Node(2).Describe();
}

// The same caller on two nodes: a location saved on one survives the end of
// the other, and a third node reads it.
TEST_F(ProfileE2e, AnEditSavedOnOneNodeSurvivesTheEndOfTheOther) {
  Enter(1, "SAM SAME");
  Type(1, "/Q\r");
  ASSERT_TRUE(Node(1).ExitsWith(0));
  Enter(1, "SAM SAME");
  Enter(2, "SAM SAME");
  Type(1, "/CONFIG\r");
  ASSERT_TRUE(WaitFor(1, "Your choice:"));
  Type(1, "4\r");
  ASSERT_TRUE(WaitFor(1, "Where are you from?"));
  Type(1, "New Town\r");
  ASSERT_TRUE(WaitFor(1, "Location    New Town"));
  Type(1, "Q\r");
  ASSERT_TRUE(WaitFor(1, "Your profile has been saved."));
  Type(2, "/Q\r");
  ASSERT_TRUE(Node(2).ExitsWith(0));
  Enter(3, "CARL JONES");
  Type(3, "/INFO sam same\r");
  EXPECT_TRUE(WaitFor(3, "from New Town")) << Node(3).Describe();
}

}  // namespace
}  // namespace nbtest

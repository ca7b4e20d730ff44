// Callers whose names hold CP437's accented letters, as a BBS writes them
// into DOOR.SYS: every node shows them whole, and the user file keeps them
// byte for byte, so that a door of an earlier build, which keeps the name
// as read, finds its caller again.
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"
#include "harness/older_door.h"
#include "harness/pty_session.h"
#include "shared/node_format.h"
#include "shared/user_format.h"

namespace nbtest {
namespace {

// "José Müller": é is 0x82 and ü 0x81 in CP437.
const std::string kJose = "Jos\x82 M\x81ller";
// How the consoles, which paint CP437 in UTF-8, show it.
constexpr const char* kJoseShown = "Jos\u00E9 M\u00FCller";

class AccentedNamesE2e : public ChatNodesTest {
 protected:
  // A length-prefixed text as the user files hold it.
  static std::string Stored(const std::string& text) {
    return static_cast<char>(text.size()) + text;
  }
  std::string UserData() { return tree_.ReadFile("DATA/NTRBUSER.DTA"); }
  std::string UserIndex() { return tree_.ReadFile("DATA/NTRBUSER.IDX"); }
  std::size_t IndexEntries() { return UserIndex().size() / nb::kUserIndexRecordSize; }

  // The user file's record 0 and index entry 0 name José as DOOR.SYS does.
  void ExpectJoseStoredWhole() {
    const std::string data = UserData();
    const std::string index = UserIndex();
    ASSERT_GE(data.size(), nb::kUserRecordSize);
    ASSERT_GE(index.size(), nb::kUserIndexRecordSize);
    const std::string name = Stored(kJose);
    EXPECT_EQ(data.substr(nb::user_field::kHandle, name.size()), name);
    EXPECT_EQ(data.substr(nb::user_field::kRealName, name.size()), name);
    EXPECT_EQ(index.substr(nb::user_index_field::kHandle, name.size()), name);
    EXPECT_EQ(index.substr(nb::user_index_field::kRealName, name.size()), name);
  }

  // The caller of `program` on node 2 from the welcome to the main
  // channel, answering a first visit with the BBS name.
  void JoseCalls(const std::string& program) {
    NodeStart start;
    start.program = program;
    Enter(2, kJose, start);
  }
  void JoseLeaves() {
    Type(2, "/Q\r");
    ASSERT_TRUE(Node(2).ExitsWith(0));
    nodes_.erase(2);
  }
};

TEST_F(AccentedNamesE2e, AnAccentedNameIsShownWholeAndStoredByteForByte) {
  JoseCalls(NATTERBY_PATH);
  Enter(1, "ANN ARBOR");
  Type(1, "/USERS\r");
  EXPECT_TRUE(WaitFor(1, std::string("Node 2: ") + kJoseShown + " in the main channel"));
  // Typed on a UTF-8 console, the name reaches José whole.
  Type(1, std::string("/") + kJoseShown + " hello there\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor whispers: hello there"));
  Type(2, "good evening, Ann\r");
  EXPECT_TRUE(WaitFor(1, std::string(kJoseShown) + ": good evening, Ann"));
  JoseLeaves();
  ExpectJoseStoredWhole();

  // The next call finds the record: no first visit, no second record.
  NodeStart again;
  Enter(2, kJose, again);
  EXPECT_FALSE(Node(2).screen().Contains(kHandleQuestion)) << Node(2).Describe();
  JoseLeaves();
  EXPECT_EQ(IndexEntries(), 2u);
  ExpectJoseStoredWhole();
}

// A door of an earlier build keeps the BBS's bytes; after a call on today's
// door it still finds its caller.
TEST_F(AccentedNamesE2e, AnOlderDoorStillFindsTheCallerAfterACallOnToday) {
  const OlderDoor older_door = FindOlderDoor();
  if (!older_door.found()) {
    GTEST_SKIP() << older_door.why;
  }
  const char* older = older_door.natterby.c_str();
  JoseCalls(older);
  JoseLeaves();
  ExpectJoseStoredWhole();
  JoseCalls(NATTERBY_PATH);
  EXPECT_FALSE(Node(2).screen().Contains(kHandleQuestion)) << Node(2).Describe();
  JoseLeaves();
  ExpectJoseStoredWhole();
  NodeStart start;
  start.program = older;
  Enter(2, kJose, start);
  EXPECT_FALSE(Node(2).screen().Contains(kHandleQuestion)) << Node(2).Describe();
  JoseLeaves();
  EXPECT_EQ(IndexEntries(), 1u);
  ExpectJoseStoredWhole();
}

// Today's door whispers to a caller of an earlier build's door by the name
// that door keeps, as the BBS wrote it.
TEST_F(AccentedNamesE2e, AWhisperReachesTheCallerOfAnOlderDoor) {
  const OlderDoor older_door = FindOlderDoor();
  if (!older_door.found()) {
    GTEST_SKIP() << older_door.why;
  }
  const char* older = older_door.natterby.c_str();
  JoseCalls(older);
  Enter(1, "ANN ARBOR");
  Type(1, std::string("/") + kJoseShown + " hello there\r");
  EXPECT_TRUE(WaitFor(1, std::string("You whispered to ") + kJoseShown));
  EXPECT_TRUE(WaitFor(2, "Ann Arbor whispers: hello there"));
  Type(2, "good evening, Ann\r");
  EXPECT_TRUE(WaitFor(1, std::string(kJoseShown) + ": good evening, Ann"));
}

}  // namespace
}  // namespace nbtest

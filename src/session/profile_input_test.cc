// The first visit's questions and the profile screen, as the caller types.
#include "session/profile_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "util/text.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ChatScript;
using test::Exchange;

// Starts each test as a caller without a stored profile, whose drop file gives an alias besides
// the BBS name. The questions then come up before the chat.
class FirstVisitTest : public ChatScript {
 protected:
  FirstVisitTest() {
    NewCaller();
    WriteDoorSys({{door_sys::kAlias, "Jq"}});
  }
  // The stored profile of the caller, as the user file holds it now.
  UserRecord Stored() {
    UserRecord user;
    // Record 0 is the caller's. It is read from the file because the record in memory already
    // holds answers that are not saved yet.
    door().shared().users().ReadUser(0, &user);
    return user;
  }
};

// Walks through all the questions in turn. ForgetSent after each look makes the next one see only
// the output of the keys typed since.
TEST_F(FirstVisitTest, OwnHandleGenderAndPreferenceAreStored) {
  Then([&] {
    EXPECT_TRUE(ScreenShows("<47:>John Q"));
    EXPECT_TRUE(ScreenShows("<48:>Jq"));
    EXPECT_TRUE(ScreenShows("<49:>"));
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::NewUserSetup);
    Connect();
    Type("3\r");
  });
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("<53:>")) << Sent();
    ForgetSent();
    Type("  Captain   Nemo   of the deep\r");  // the first two words
  });
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("<56:>Unknown")) << Sent();
    ForgetSent();
    // M and F are both taken as answers before Enter, so the second replaces the first.
    Type("mf\r");  // the last letter counts
  });
  Then([&] {
    // "Unknown" erased letter by letter, then each answer replaces the last.
    std::string erased;
    for (int i = 0; i < 7; ++i) {
      erased += "\b \b";
    }
    // Seven erasures of three characters make 21, and the four letters of "Male" follow directly.
    // This needs the output to start with the reply to "m".
    EXPECT_EQ(Sent().substr(0, erased.size() + 4), erased + "Male") << Sent();
    EXPECT_THAT(Sent(), HasSubstr("Female\r\n<57:>Unknown")) << Sent();
    ForgetSent();
    Type("b\r");
  });
  // Filled while the session runs, since its end changes the node record.
  UserRecord stored;
  NodeRecord node;
  Then([&] {
    stored = Stored();
    node = NodeRecordOf(1);
  });
  RunSession();
  EXPECT_EQ(stored.handle, "Captain Nemo");
  EXPECT_EQ(stored.gender, 2);
  EXPECT_EQ(stored.preference, 3);
  EXPECT_EQ(node.userName, "Captain Nemo");
  EXPECT_EQ(node.gender, 2);
  EXPECT_EQ(node.session_state(), SessionState::InChannel);
  EXPECT_THAT(ActivityLog(), HasSubstr("Running New User Login."));
  EXPECT_THAT(ActivityLog(), HasSubstr("Exited New User Login."));
}

// NOALIAS takes the alias out of the menu and NOSPREF drops the last question. "ann other" differs
// from the stored "Ann Other" only in case and is still refused.
TEST_F(FirstVisitTest, TakenHandleIsRefusedAndTheBbsNameStays) {
  WriteConfig("NOSPREF\r\nNOALIAS\r\n");
  Then([&] {
    EXPECT_FALSE(ScreenShows("<48:>"));
    Connect();
    auto other = OtherNode(2, "Ann Other");  // her profile is stored now
    // The first Enter ends the choice, the second hands in the handle, and the third accepts the
    // gender as it stands.
    Type("3\rann other\r\r");                // Enter after the gender ends it under NOSPREF
  });
  UserRecord stored;
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("<54:>")) << Sent();
    EXPECT_THAT(Sent(), Not(HasSubstr("<57:>")));
    stored = Stored();
  });
  RunSession();
  EXPECT_EQ(stored.handle, "John Q");
}

// The alias is taken and F10 comes while the gender question is open; the session must still go
// through its normal end.
TEST_F(FirstVisitTest, AliasChoiceAndAKickDuringTheQuestions) {
  Then([&] { Type("2\r"); });
  Then([&] { PressF(10); });
  RunSession();
  EXPECT_TRUE(ScreenShows("<122:>"));
  EXPECT_TRUE(ScreenShows("<127:>"));  // the normal end after the main loop's first event
}

TEST_F(FirstVisitTest, MessagesDuringTheQuestionsAreReadAndOnlyTheSessionWideOnesShown) {
  std::int32_t unread_before = 0;
  StartWithAnn();
  Then([&] {
    Post(*ann_, MsgSay, "not for a new caller");
    Post(*ann_, MsgBroadcast, "the BBS goes down at noon");
    // Taken in the same step as the two posts, before the session has had a turn to read them, so
    // the count must rise by exactly two.
    unread_before = door().shared().messages().last_read();
  });
  Then([&] {
    // Both were read: the loop is idle again instead of seeing them waiting.
    EXPECT_EQ(door().shared().messages().last_read(), unread_before + 2);
    EXPECT_FALSE(door().shared().messages().MessageWaiting());
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::NewUserSetup);
  });
  RunSession();
  EXPECT_FALSE(ScreenShows("not for a new caller"));
  EXPECT_TRUE(ScreenShows("<171:>the BBS goes down at noon"));
}

// Questions 1 and 3 are configured and 2 is left out, so the menu has a gap at 6. NOXSPREF still
// shows the preference but forbids changing it.
class ConfigurationTest : public ChatScript {
 protected:
  ConfigurationTest() {
    WriteConfig("REG1     Favourite food?\r\nREG3     Pets?\r\nNOXSPREF\r\n");
    WriteDoorSys({{door_sys::kAlias, "Johnny"}});
  }
};

// Each pair is a line typed and text its answer must contain. The order matters: each line is read
// by the step the one before it led to.
TEST_F(ConfigurationTest, ScreenChangesAndQSavesThem) {
  const std::vector<Exchange> lines = {
      {"/CONFIG",
       "<128:>\r\n<144:>\r\n\r\n<63:>\r\n<64:>\r\n<65:>\r\n<67:>John Q\r\n"
       "<68:>Unknown\r\n<69:>Unknown\r\n<70:>\r\n<71:Favourite food?>\r\n<81:>\r\n"
       "<73:Pets?>\r\n<81:>\r\n\r\n<77:>\r\n<78:>\r\n\r\n<79:>"},
      {"3", "<67:>"},  // NOXSPREF: the screen again
      {"6", "<67:>"},  // no question 2 is configured
      {"4", "<58:>"},
      {"  Springfield  ", "<70:>Springfield\r\n"},
      {"7", "Pets?\r\n<59:>"},
      {"A cat called " + std::string(70, 'x'), "<73:Pets?>\r\n<81:>A cat called xxxx"},
      {"1", "<47:>John Q\r\n<48:>Johnny\r\n<49:>\r\n<50:>\r\n<51:>"},
      {"2", "<67:>Johnny\r\n"},
      {"q", "<83:>\r\n<145:>\r\n<126:>\r\n> "},
  };
  // Ann is there to receive the notices that the configuration posts.
  StartWithAnn();
  TypeLines(lines);
  UserRecord stored;
  NodeRecord node;
  std::vector<MessageRecord> seen;
  // Taken before the session ends, so these are the effects of Q alone and not of the shutdown.
  Then([&] {
    door().shared().users().ReadUser(0, &stored);
    node = NodeRecordOf(1);
    seen = MessagesFor(*ann_);
  });
  RunSession();
  ExpectAnswers(lines);
  EXPECT_EQ(stored.handle, "Johnny");
  EXPECT_EQ(stored.location, "Springfield");
  // "A cat called " has 13 characters, so 57 of the 70 x fit into an answer of 70.
  EXPECT_EQ(stored.answers[2], "A cat called " + std::string(57, 'x'));  // 70 at most
  EXPECT_EQ(node.userName, "Johnny");
  std::vector<std::uint16_t> types;
  for (const MessageRecord& m : seen) {
    types.push_back(m.type);
  }
  // The away and start notices come on entering the screen, the end and back notices on leaving
  // it, with no others between.
  EXPECT_EQ(types, (std::vector<std::uint16_t>{MsgAway, MsgConfigStart, MsgConfigEnd, MsgBack}));
}

// Changes a location and a gender in the draft, leaves with A, and looks for both in the stored
// profile, first during the session and again after it.
TEST_F(ConfigurationTest, ADropsTheChangesAndMessagesMeanwhileAreSkipped) {
  const std::vector<Exchange> lines = {
      {"/E", "<79:>"},
      {"4", "<58:>"},
      {"Nowhere", "<70:>Nowhere"},
      {"2", "<56:>Unknown"},
  };
  StartWithAnn();
  TypeLines(lines);
  Then([&] {
    ForgetSent();
    Type("f\r");
    // Posted while the configuration screen is open, where chat text must not break into the
    // display.
    Post(*ann_, MsgSay, "while you were away");
  });
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("Female\r\n\r\n<63:>")) << Sent();
    EXPECT_THAT(Sent(), Not(HasSubstr("while you were away")));
    ForgetSent();
    Type("A\r");
  });
  UserRecord stored;
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("<84:>")) << Sent();
    door().shared().users().ReadUser(0, &stored);
  });
  RunSession();
  ExpectAnswers(lines);
  EXPECT_EQ(stored.location, "");
  EXPECT_EQ(stored.gender, 0);
  // Nor does the end of the session write the dropped draft.
  UserRecord after;
  const std::string data = host_.files().FileBytes("/chat/NTRBUSER.DTA");
  // Stops the test here if the file is too short, as the copy below would read past its end.
  ASSERT_GE(data.size(), kUserRecordSize);
  UserBytes bytes{};
  // The caller's record is the first in the file and starts at its first byte.
  std::copy_n(data.begin(), kUserRecordSize, bytes.begin());
  after = DecodeUserRecord(bytes);
  EXPECT_EQ(after.location, "");
  EXPECT_EQ(after.gender, 0);
}

// A refusal leads back to the menu, so each new try needs 1 and 3 again. "Darn It" fails on the
// word list despite its capitals, "ann" because Ann's profile has it, and "Jay" is accepted.
TEST_F(ConfigurationTest, NewHandleMustBeFreeAndClean) {
  WriteConfig("USEPROF\r\n");
  host_.files().SetFile("/chat/PROFANIT.LST", "darn\r\n");
  host_.files().SetFile("/chat/PROFANE2.BBS", "Not that word.\r\n");
  const std::vector<Exchange> lines = {
      {"/CFG", "<79:>"}, {"1", "<51:>"},      {"3", "<53:>"},   {"Darn It", "Not that word."},
      {"1", "<51:>"},    {"3", "<53:>"},      {"ann", "<54:>"}, {"1", "<51:>"},
      {"3", "<53:>"},    {"Jay", "<67:>Jay"},
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

// A live remote person's display name is nobody's handle here; once its
// bridge is gone it may be taken.
TEST_F(ConfigurationTest, ARemotePersonsNameIsRefusedAsAHandleWhileTheirBridgeRuns) {
  std::unique_ptr<BridgeFile> bridge;
  StartWithAnn();
  Then([&] { bridge = BridgeListing(252, {"JAY bird"}); });
  const std::vector<Exchange> refused = {
      {"/CFG", "<79:>"}, {"1", "<51:>"}, {"3", "<53:>"}, {"Jay Bird", "<54:>"}};
  TypeLines(refused);
  Then([&] { bridge.reset(); });
  const std::vector<Exchange> taken = {
      {"1", "<51:>"}, {"3", "<53:>"}, {"Jay Bird", "<67:>Jay Bird"}};
  TypeLines(taken);
  RunSession();
  std::vector<Exchange> lines = refused;
  lines.insert(lines.end(), taken.begin(), taken.end());
  ExpectAnswers(lines);
}

// Every choice of the handle menu, on the first visit and on the profile
// screen, takes the handle through one claim: another caller's handle is
// refused with prompt 54 whichever choice offered it, the caller's own is
// not.
struct HandleChoice {
  const char* name;
  std::string own;  // the caller's stored handle; empty: a first visit
  std::string keys;
  std::string others;  // another caller's handle
  bool refused;
  std::string stored;  // the caller's handle in the end
};

void PrintTo(const HandleChoice& c, std::ostream* out) {
  *out << c.name;
}

class HandleChoiceTest : public ChatScript, public ::testing::WithParamInterface<HandleChoice> {
 protected:
  HandleChoiceTest() {
    WriteConfig("NOSPREF\r\n");
    WriteDoorSys({{door_sys::kAlias, "Jq"}});
    std::vector<std::pair<std::string, std::string>> callers;  // handle, real name
    if (!GetParam().own.empty()) {
      callers.emplace_back(GetParam().own, "John Q");
    }
    callers.emplace_back(GetParam().others, "Other One");
    std::string data;
    std::string index;
    for (std::size_t i = 0; i < callers.size(); ++i) {
      const test::StoredCaller files = test::StoredCallerFiles(callers[i].first, callers[i].second);
      UserIndexBytes entry{};
      std::copy(files.index.begin(), files.index.end(), entry.begin());
      UserIndexRecord numbered = DecodeUserIndexRecord(entry);
      numbered.recordNumber = static_cast<std::int32_t>(i);
      entry = EncodeUserIndexRecord(numbered);
      data += files.data;
      index.append(entry.begin(), entry.end());
    }
    host_.files().SetFile("/chat/NTRBUSER.DTA", data);
    host_.files().SetFile("/chat/NTRBUSER.IDX", index);
  }
  // The stored entries that hold the handle, in any letter case.
  int Holders(const std::string& handle) {
    const std::string bytes = host_.files().FileBytes("/chat/NTRBUSER.IDX");
    int holders = 0;
    for (std::size_t at = 0; at + kUserIndexRecordSize <= bytes.size();
         at += kUserIndexRecordSize) {
      UserIndexBytes entry{};
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), entry.size(), entry.begin());
      holders += UpperCase(DecodeUserIndexRecord(entry).handle) == UpperCase(handle) ? 1 : 0;
    }
    return holders;
  }
};

TEST_P(HandleChoiceTest, AnotherCallersHandleIsRefusedWhicheverChoiceOffersIt) {
  const HandleChoice& c = GetParam();
  Then([&] {
    Connect();
    Type(c.keys);
  });
  std::string sent;
  UserRecord stored;
  Then([&] {
    sent = Sent();
    UserFile& users = door().shared().users();
    users.ReadUser(users.caller_index(), &stored);
  });
  RunSession();
  EXPECT_EQ(sent.find("<54:>") != std::string::npos, c.refused) << sent;
  EXPECT_EQ(stored.handle, c.stored);
  EXPECT_EQ(Holders(c.others), 1);
  EXPECT_EQ(Holders(c.stored), 1);
}

// The first visit's gender question ends it under NOSPREF.
INSTANTIATE_TEST_SUITE_P(
    Choices, HandleChoiceTest,
    ::testing::Values(
        // The BBS name is somebody's handle: the caller chooses again.
        HandleChoice{"VisitBbsName", "", "1\r2\r\r", "John Q", true, "Jq"},
        HandleChoice{"VisitAlias", "", "2\r\r", "JQ", true, "John Q"},
        HandleChoice{"VisitNewHandle", "", "3\rOther Handle\r\r", "other handle", true, "John Q"},
        HandleChoice{"VisitOwnBbsName", "", "1\r\r", "Someone", false, "John Q"},
        HandleChoice{"ConfigBbsName", "Jazz", "/CONFIG\r1\r1\rQ\r", "john q", true, "Jazz"},
        HandleChoice{"ConfigAlias", "Jazz", "/CONFIG\r1\r2\rQ\r", "Jq", true, "Jazz"},
        HandleChoice{"ConfigNewHandle", "Jazz", "/CONFIG\r1\r3\rOther Handle\rQ\r", "Other Handle",
                     true, "Jazz"},
        HandleChoice{"ConfigOwnBbsName", "John Q", "/CONFIG\r1\r1\rQ\r", "Jq Two", false, "John Q"},
        HandleChoice{"ConfigOwnHandleTyped", "Jazz", "/CONFIG\r1\r3\rjazz\rQ\r", "Someone", false,
                     "jazz"},
        HandleChoice{"ConfigAliasFree", "Jazz", "/CONFIG\r1\r2\rQ\r", "Someone", false, "Jq"}),
    [](const ::testing::TestParamInfo<HandleChoice>& info) {
      return std::string(info.param.name);
    });

// A handle claimed on the profile screen and then abandoned: the caller's
// old one comes back through the claim, unless somebody took it meanwhile;
// then the claimed one stays, and nobody shares a name.
TEST_F(ConfigurationTest, AnAbandonedHandleTakenMeanwhileIsNotTakenBack) {
  const std::vector<Exchange> lines = {
      {"/CONFIG", "<79:>"},
      {"1", "<51:>"},
      {"3", "<53:>"},
      {"Fresh Handle", "<67:>Fresh Handle"},
  };
  StartWithAnn();
  TypeLines(lines);
  bool taken = false;
  Then([&] {
    taken = ann_->files.users().ClaimHandle("John Q");
    Type("A\r");
  });
  UserRecord stored;
  NodeRecord node;
  Then([&] {
    door().shared().users().ReadUser(0, &stored);
    node = NodeRecordOf(1);
  });
  RunSession();
  ExpectAnswers(lines);
  EXPECT_TRUE(taken);
  EXPECT_EQ(stored.handle, "Fresh Handle");
  EXPECT_EQ(node.userName, "Fresh Handle");
}

}  // namespace
}  // namespace nb

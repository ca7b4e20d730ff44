#include "shared/user_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

// The shared-files fixture's vocabulary.
using namespace test;
using Kind = FakeFileSystem::Access::Kind;

// Adds to the shared-files fixture a way to start a node for a caller of a given real name and
// daily line limit.
class UserFileTest : public test::SharedFilesFixture {
 protected:
  // Starts a node that must come up without a pending error. The default limit of -1 means no
  // limit; an empty name is allowed and is a caller like another.
  std::unique_ptr<TestNode> StartNode(int node, const std::string& name = "John Smith",
                                      std::int16_t daily_limit = -1) {
    Settings settings = TestSettings();
    settings.dailyLineLimit = daily_limit;
    // The session begins with the full allowance; when a stored record from the same day holds
    // fewer lines, Open puts those in its place.
    settings.linesLeft = daily_limit;
    auto n = MakeNode(node, name, settings);
    EXPECT_FALSE(n->Start().pending());
    return n;
  }
};

TEST_F(UserFileTest, FirstVisitOfTheFirstCallerCreatesBothFiles) {
  auto node = StartNode(1);
  UserFile& users = node->files.users();
  EXPECT_TRUE(users.first_visit());
  EXPECT_EQ(users.caller_index(), 0);
  EXPECT_EQ(Users(), 1u);
  EXPECT_EQ(host_.files().FileBytes(kDataPath).size(), kUserRecordSize);

  const std::string log = Log(1);
  for (const char* path : {kIndexPath, kDataPath}) {
    EXPECT_EQ(CountOf(log, std::string("CREATING ") + path), 1);
    EXPECT_THAT(ScreenText(host_), HasSubstr(std::string("Opening ") + path));
  }
  // The log must show the data record before the index entry, the order in which AddUser writes
  // them.
  const std::size_t add_user = log.find(": Adding User Record #0: John Smith\r\n");
  const std::size_t add_index = log.find(": Adding Index #0...\r\n");
  ASSERT_NE(add_user, std::string::npos);
  ASSERT_NE(add_index, std::string::npos);
  EXPECT_LT(add_user, add_index);

  const UserRecord stored = StoredUser(0);
  EXPECT_EQ(stored.handle, "John Smith");
  EXPECT_EQ(stored.realName, "John Smith");
  EXPECT_EQ(stored.location, "Springfield");
  EXPECT_EQ(stored.age, 30);
  // No limit was set for this session, so -1 is stored and not a count of lines.
  EXPECT_EQ(stored.linesLeft, -1);
  EXPECT_EQ(stored.lastVisit, StampNow(host_.clock().Now()));
  EXPECT_EQ(StoredIndex(0), (UserIndexRecord{"John Smith", "John Smith", 0}));
}

// A node stopped while it holds the user file's lock must not freeze this
// one for ever: the caller is told after three seconds, and the wait ends
// after thirty with the lock-violation code.
TEST_F(UserFileTest, ALockAnotherNodeKeepsIsWaitedForInBoundedSteps) {
  auto node = StartNode(1);
  int notices = 0;
  node->files.users().SetHeldUpNotice([&] { ++notices; });
  // A second handle on the index plays the other node: it takes the same byte range that
  // SaveCaller needs.
  std::unique_ptr<RandomFile> stuck;
  ASSERT_EQ(host_.files().OpenShared(kIndexPath, false, &stuck), dos::kOk);
  ASSERT_EQ(stuck->Lock(kUserLockOffset, kUserLockLength), dos::kOk);
  const DateTime before = host_.clock().Now();
  // Run hands the stop back as a PendingError, so the test goes on and can use the same node again
  // below.
  const PendingError stop = node->Run([&] { node->files.users().SaveCaller(); });
  EXPECT_EQ(stop.code, dos::kLockViolation);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(CountOf(ErrorLog(1), "locked for 30 seconds"), 1);
  // The wait is measured on the platform's own clock. At the PC's 18.2 ticks a second, 30 seconds
  // come to about 546 ticks, so the bounds leave a little room on both sides.
  const std::uint32_t waited = ClockTicks(host_.clock().Now()) - ClockTicks(before);
  EXPECT_GE(waited, 540u);  // 30 seconds
  EXPECT_LE(waited, 560u);

  // Let go in time, the save goes through.
  notices = 0;
  ASSERT_EQ(stuck->Unlock(kUserLockOffset, kUserLockLength), dos::kOk);
  node->settings.linesLeft = 7;
  EXPECT_FALSE(node->Run([&] { node->files.users().SaveCaller(); }).pending());
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(StoredUser(0).linesLeft, 7);
}

TEST_F(UserFileTest, ReturningCallerIsFoundWhateverTheLetterCase) {
  {
    auto first = StartNode(1);
    UserFile& users = first->files.users();
    // Changes to caller() stay in memory until SaveCaller writes them, and with them the new
    // handle goes into the index.
    users.caller().handle = "Jazz";
    users.caller().gender = 2;
    users.caller().preference = 3;
    users.SaveCaller();
    first->Shutdown();
  }
  auto again = StartNode(2, "JOHN smith");
  UserFile& users = again->files.users();
  EXPECT_FALSE(users.first_visit());
  EXPECT_EQ(users.caller_index(), 0);
  EXPECT_EQ(Users(), 1u);
  const NodeRecord& own = again->files.nodes().own();
  // The handle comes from the stored record, but the real name stays as this session gave it, in
  // its own letter case.
  EXPECT_EQ(own.userName, "Jazz");
  EXPECT_EQ(own.realName, "JOHN smith");
  EXPECT_EQ(own.gender, 2);
  EXPECT_EQ(own.preference, 3);
  // Reading node 2's record through ReadNode shows that the stored handle was written to the node
  // file and not just kept in own().
  NodeRecord stored;
  again->files.nodes().ReadNode(2, &stored);
  EXPECT_EQ(stored.userName, "Jazz");
}

// The start finds, reads and stamps the caller's record on one opening of
// each file; every later step opens them again to see what other nodes did.
TEST_F(UserFileTest, TheStartOpensEachFileOnceAndLaterStepsAgain) {
  StartNode(1)->Shutdown();
  host_.files().ClearAccesses();
  auto again = StartNode(2);
  const auto opens = [this](const std::string& path) {
    std::size_t count = 0;
    for (const auto& access : host_.files().AccessesTo(path)) {
      count += access.kind == Kind::kOpen;
    }
    return count;
  };
  EXPECT_EQ(opens(kIndexPath), 1u);
  EXPECT_EQ(opens(kDataPath), 1u);
  EXPECT_EQ(again->files.users().FindUser("John Smith", ""), 0);
  EXPECT_EQ(opens(kIndexPath), 2u);
  EXPECT_EQ(opens(kDataPath), 2u);
}

TEST_F(UserFileTest, FindUserComparesNamesIgnoringPlainLetterCase) {
  auto node = StartNode(1, "Ann Other");
  UserFile& users = node->files.users();
  UserRecord bob;
  bob.handle = "Bobby";
  bob.realName = "Bob Jones";
  users.AddUser(bob);
  UserRecord nameless;
  nameless.handle = "";
  nameless.realName = "Cy Brown";
  users.AddUser(nameless);
  // CP437's e acute is a letter like any other, whose case stays; a control
  // byte that an older door stored is not seen, as on the screen.
  UserRecord accented;
  accented.handle = "Ren\x82";
  accented.realName =
      "Rene Bl\x07"
      "anc";
  users.AddUser(accented);

  struct Case {
    std::string real_name;
    std::string handle;
    std::int32_t found;
  };
  const Case cases[] = {
      {"BOB JONES", "", 1},   {"bob jones", "", 1}, {"", "bOBBY", 1},    {"", "Ann Other", 0},
      {"Cy Brown", "", 2},    {"Nobody", "", -1},   {"", "", -1},        {"Bob", "", -1},
      {"", "REN", -1},        {"", "REN\x82", 3},   {"", "REN\x90", -1}, {"RENE BLANC", "", 3},
      {"Nobody", "bobby", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(users.FindUser(c.real_name, c.handle), c.found)
        << "'" << c.real_name << "' '" << c.handle << "'";
  }
}

// A profile as a BBS or an older door stored it: CP437 letters in the
// names, a control byte and a code in texts that showing drops. The caller
// sees them cleaned; the file keeps every text the session did not change
// byte for byte, through the start's write and every save.
TEST_F(UserFileTest, StoredTextsSurviveTheWritesBackByteForByte) {
  const std::string name = "Jos\x82 M\x81ller";
  UserRecord user;
  user.handle = "J\x82r\x01\x7f\xff@0C@my";
  user.realName = name;
  user.location = "Z\x81rich\x07";
  user.answers[0] = "red @0C@ blue";
  user.answers[1] = "keep \x1b[2J";
  user.linesLeft = -1;
  const UserBytes data = EncodeUserRecord(user);
  const UserIndexBytes entry = EncodeUserIndexRecord({user.handle, name, 0});
  host_.files().SetFile(kDataPath, std::string(data.begin(), data.end()));
  host_.files().SetFile(kIndexPath, std::string(entry.begin(), entry.end()));
  const auto stored_texts = [&] {
    UserRecord texts = StoredUser(0);
    texts.linesLeft = 0;
    texts.lastVisit = {};
    return texts;
  };
  const UserRecord before = stored_texts();

  auto node = StartNode(1, name);
  UserFile& users = node->files.users();
  EXPECT_FALSE(users.first_visit());
  EXPECT_EQ(Users(), 1u);
  EXPECT_EQ(users.caller().handle, "J\x82r0Cmy");
  EXPECT_EQ(users.caller().location, "Z\x81rich");
  EXPECT_EQ(users.caller().answers[1], "keep [2J");
  EXPECT_EQ(node->files.nodes().own().userName, "J\x82r0Cmy");
  EXPECT_EQ(stored_texts(), before);
  EXPECT_EQ(StoredIndex(0), (UserIndexRecord{user.handle, name, 0}));

  users.caller().answers[0] = "green";
  users.SaveCaller();
  UserRecord changed = before;
  changed.answers[0] = "green";
  EXPECT_EQ(stored_texts(), changed);
  EXPECT_EQ(StoredIndex(0), (UserIndexRecord{user.handle, name, 0}));
  EXPECT_EQ(users.caller().location, "Z\x81rich");
  node->Shutdown();
  EXPECT_EQ(stored_texts(), changed);
}

TEST_F(UserFileTest, EmptyHandleIsNotTakenForSomebodyElse) {
  {
    auto first = StartNode(1, "Cy Brown");
    // Leaves index 0 with an empty handle. If an empty handle could match, Dee Green would be
    // given Cy Brown's record and not a new one at index 1.
    first->files.users().caller().handle = "";
    first->files.users().SaveCaller();
    first->Shutdown();
  }
  auto second = StartNode(1, "Dee Green");
  EXPECT_TRUE(second->files.users().first_visit());
  EXPECT_EQ(second->files.users().caller_index(), 1);
  EXPECT_EQ(second->files.users().caller().realName, "Dee Green");
}

TEST_F(UserFileTest, CallerWithAnEmptyNameFindsTheirRecordAgain) {
  StartNode(1, "")->Shutdown();
  auto again = StartNode(1, "");
  EXPECT_FALSE(again->files.users().first_visit());
  EXPECT_EQ(again->files.users().caller_index(), 0);
  EXPECT_EQ(Users(), 1u);
  // A lookup by handle still never matches an empty handle.
  EXPECT_EQ(again->files.users().FindUser("", ""), 0);
  again->files.users().caller().handle = "";
  again->files.users().SaveCaller();
  // Now record 0's handle is empty as well, yet only the real name "Someone" is compared, so
  // nothing is found.
  EXPECT_EQ(again->files.users().FindUser("Someone", ""), -1);
}

TEST_F(UserFileTest, DataFileThatLostItsTailDoesNotGiveAwayARecordInUse) {
  StartNode(1, "Alice Able")->Shutdown();
  StartNode(1, "Bob Baker")->Shutdown();
  host_.files().ShrinkSize(kDataPath, kUserRecordSize);  // Bob's record is gone
  auto carol = StartNode(2, "Carol Chen");
  EXPECT_TRUE(carol->files.users().first_visit());
  // The data file now holds one record, which alone would make the next number 1, but Bob's index
  // entry still uses 1. One past the highest in use gives Carol 2.
  EXPECT_EQ(StoredIndex(2).recordNumber, 2);
  carol->Shutdown();
  EXPECT_EQ(StoredIndex(1).realName, "Bob Baker");
  EXPECT_EQ(StoredIndex(1).recordNumber, 1);
  EXPECT_EQ(StoredUser(2).realName, "Carol Chen");
  // Bob comes back to his own (zeroed) record, not to Carol's profile.
  auto bob = StartNode(1, "Bob Baker");
  // The index still has Bob's name, so he is found at entry 1 and no second record is added for
  // him.
  EXPECT_EQ(bob->files.users().caller_index(), 1);
  EXPECT_NE(bob->files.nodes().own().userName, "Carol Chen");
  bob->Shutdown();
  EXPECT_EQ(StoredUser(2).realName, "Carol Chen");
  EXPECT_EQ(StoredIndex(2).realName, "Carol Chen");
}

TEST_F(UserFileTest, DailyLineAllowanceCarriesOverWithinTheDay) {
  {
    auto morning = StartNode(1, "John Smith", 20);
    EXPECT_EQ(morning->settings.linesLeft, 20);
    morning->settings.linesLeft = 5;  // 15 lines used
    morning->Shutdown();
  }
  EXPECT_EQ(StoredUser(0).linesLeft, 5);

  // Four hours later is still the same day, so the 5 lines left replace the 20 that StartNode set.
  host_.clock().Advance(4 * 3600 * 1000);
  {
    auto afternoon = StartNode(1, "John Smith", 20);
    EXPECT_EQ(afternoon->settings.linesLeft, 5);
    afternoon->Shutdown();
  }
  // More than 24 hours, so the date differs whatever the time of day, and the full 20 apply again.
  host_.clock().Advance(25 * 3600 * 1000);
  {
    auto tomorrow = StartNode(1, "John Smith", 20);
    EXPECT_EQ(tomorrow->settings.linesLeft, 20);
    tomorrow->Shutdown();
  }
  // A session without a limit stores -1; a limit later the same day still
  // applies in full.
  host_.clock().Advance(60 * 1000);
  {
    auto unlimited = StartNode(1, "John Smith", -1);
    unlimited->Shutdown();
  }
  EXPECT_EQ(StoredUser(0).linesLeft, -1);
  host_.clock().Advance(60 * 1000);
  auto limited = StartNode(1, "John Smith", 20);
  // The stored -1 is no count of lines left, so it is not carried over into the limited session.
  EXPECT_EQ(limited->settings.linesLeft, 20);
}

TEST_F(UserFileTest, NegativeIndexNumbersChangeNothing) {
  auto node = StartNode(1);
  UserFile& users = node->files.users();
  // Whole files are compared, so a stray write at any offset or an added record would show.
  const std::string data = host_.files().FileBytes(kDataPath);
  const std::string index = host_.files().FileBytes(kIndexPath);
  UserRecord record;
  record.handle = "untouched";
  users.ReadUser(-1, &record);
  EXPECT_EQ(record.handle, "untouched");
  users.WriteUser(-1, record);
  EXPECT_EQ(host_.files().FileBytes(kDataPath), data);
  EXPECT_EQ(host_.files().FileBytes(kIndexPath), index);
}

TEST_F(UserFileTest, WriteUserKeepsTheRecordNumberOfTheIndex) {
  auto node = StartNode(1);
  UserFile& users = node->files.users();
  // An index entry pointing elsewhere than its own position.
  UserRecord other;
  other.handle = "Other";
  other.realName = "Other One";
  users.AddUser(other);
  std::string index = host_.files().FileBytes(kIndexPath);
  // Entry 1 starts at byte 56 and its record number 52 bytes further, at 108. The number 1 sits in
  // that first byte alone, so clearing it gives 0.
  index[kUserIndexRecordSize + 52] = 0;  // index 1 now points at record 0
  host_.files().SetFile(kIndexPath, index);
  UserRecord rewritten = other;
  rewritten.handle = "Renamed";
  // The names go into entry 1, while the profile goes to the record that entry names, 0. The log
  // line still gives the index number, 1.
  users.WriteUser(1, rewritten);
  EXPECT_EQ(StoredIndex(1), (UserIndexRecord{"Renamed", "Other One", 0}));
  EXPECT_EQ(StoredUser(0).handle, "Renamed");
  EXPECT_EQ(CountOf(Log(1), "User Record #1 Written: Renamed"), 1);
}

TEST_F(UserFileTest, AddUserHoldsTheLockFromCountingToWriting) {
  auto node = StartNode(1);
  // Forgets the accesses of the start-up, so that the steps below are AddUser's alone.
  host_.files().ClearAccesses();
  UserRecord user;
  user.realName = "New One";
  node->files.users().AddUser(user);
  // Keeps locks, size queries and writes, and passes over other accesses. The index size is asked
  // twice: before the data write to go through the entries' record numbers, and after it to place
  // the new entry.
  std::vector<std::string> steps;
  for (const auto& access : host_.files().accesses()) {
    const bool index = access.path == kIndexPath;
    switch (access.kind) {
      case Kind::kLock:
        steps.push_back("lock");
        break;
      case Kind::kUnlock:
        steps.push_back("unlock");
        break;
      case Kind::kSize:
        steps.push_back(index ? "size idx" : "size dta");
        break;
      case Kind::kWrite:
        steps.push_back(index ? "write idx" : "write dta");
        break;
      default:
        break;
    }
  }
  // The record number is counted from the data file and the index entries.
  EXPECT_EQ(steps, (std::vector<std::string>{"lock", "size dta", "size idx", "write dta",
                                             "size idx", "write idx", "unlock"}));
  // A lock left behind would make every other node's next save wait and then stop.
  EXPECT_EQ(host_.files().LocksHeld(kIndexPath), 0);
}

TEST_F(UserFileTest, ReleaseWritesTheLinesLeftBackUnlessADiskErrorIsPending) {
  struct Case {
    int code;
    bool located;
    bool written;
  };
  // Only 101 counts as a disk error here: its row expects the stored 20 to stay, while the others
  // expect 7.
  const Case cases[] = {{0, false, true}, {253, true, true}, {2, true, true}, {101, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each row needs its own platform: with the files of the row before, the stored count would
    // already be 7 and the last row could not show 20.
    FakePlatform host;
    host.files().AddDirectory("/msg");
    host.files().AddDirectory("/data");
    Settings settings = TestSettings();
    settings.dailyLineLimit = settings.linesLeft = 20;
    TestNode node(host, settings, TestDropFile(1));
    ASSERT_FALSE(node.Start().pending());
    node.settings.linesLeft = 7;
    // The handler's own work; the chain passes it the code still pending.
    node.files.users().Release(PendingError{c.code, c.located, {}});
    const std::string bytes = host.files().FileBytes(kDataPath);
    UserBytes raw;
    std::copy_n(bytes.begin(), kUserRecordSize, raw.begin());
    EXPECT_EQ(DecodeUserRecord(raw).linesLeft, c.written ? 7 : 20);
    // Both files must be closed in each case, also when nothing was written back.
    EXPECT_EQ(host.files().OpenCount(kDataPath), 0);
    EXPECT_EQ(host.files().OpenCount(kIndexPath), 0);
  }
}

// The same caller on two nodes: each session writes back only what it
// changed, over the record as stored at that moment, and the lines spent
// on both come off one allowance.
TEST_F(UserFileTest, TheSameCallerOnTwoNodesKeepsTheEditsOfBoth) {
  auto one = StartNode(1, "Sam Same", 10);
  auto two = StartNode(2, "Sam Same", 10);
  ASSERT_EQ(one->files.users().caller_index(), two->files.users().caller_index());
  one->files.users().caller().location = "New Town";
  one->settings.linesLeft = 7;  // three lines said on node 1
  // Node 1 spent 10 - 7 = 3, so the record now holds 7 lines and the new location.
  one->files.users().SaveCaller();
  two->files.users().caller().answers[1] = "Blue";
  two->settings.linesLeft = 8;  // two on node 2
  // Node 2 loaded 10 and has 8, so it takes 2 from the stored 7 and leaves 5. It never changed the
  // location, so node 1's stays. Node 1's own shutdown then has nothing new to take off.
  two->Shutdown();
  one->Shutdown();
  const UserRecord stored = StoredUser(0);
  EXPECT_EQ(stored.location, "New Town");
  EXPECT_EQ(stored.answers[1], "Blue");
  EXPECT_EQ(stored.linesLeft, 5);
  EXPECT_EQ(Users(), 1u);
}

// A data file cut in the middle of a record while nodes run: that record
// reads as none, and the next write of it makes the file whole again.
TEST_F(UserFileTest, ARecordCutShortReadsAsNoneUntilItIsWrittenAgain) {
  auto ann = StartNode(1, "Ann Other");
  auto bob = StartNode(2, "Bob Jones");
  std::string bytes = host_.files().FileBytes(kDataPath);
  ASSERT_EQ(bytes.size(), 2 * kUserRecordSize);
  // Leaves 459 + 100 bytes: record 0 is whole, and record 1 has only its first 100 bytes.
  host_.files().SetFile(kDataPath, bytes.substr(0, kUserRecordSize + 100));
  UserRecord read;
  read.handle = "untouched";
  EXPECT_FALSE(ann->files.users().ReadUser(1, &read));
  EXPECT_EQ(read.handle, "untouched");
  EXPECT_TRUE(ann->files.users().ReadUser(0, &read));
  EXPECT_EQ(read.handle, "Ann Other");
  EXPECT_FALSE(ann->files.users().ReadUser(-1, &read));
  // Bob's session changed just the location, but no whole record is stored to merge it into, so
  // his handle must come from the copy node 2 holds in memory.
  bob->files.users().caller().location = "Elsewhere";
  bob->Shutdown();
  EXPECT_EQ(host_.files().FileBytes(kDataPath).size(), 2 * kUserRecordSize);
  EXPECT_EQ(StoredUser(1).handle, "Bob Jones");
  EXPECT_EQ(StoredUser(1).location, "Elsewhere");
  ann->Shutdown();
}

// The user file of Vic Tim (record 0) and Bob Beta (record 1), Vic's
// entry naming `vic_entry` as his handle while his record says "Vic Tim".
void StoreVicAndBob(FakeFileSystem& files, const std::string& vic_entry) {
  std::string data;
  std::string index;
  const std::pair<std::string, std::string> names[] = {{vic_entry, "Vic Tim"},
                                                       {"Bob Beta", "Bob Beta"}};
  for (std::int32_t i = 0; i < 2; ++i) {
    UserRecord user;
    user.realName = names[i].second;
    user.handle = user.realName;
    const UserBytes record = EncodeUserRecord(user);
    const UserIndexBytes entry = EncodeUserIndexRecord({names[i].first, user.realName, i});
    data.append(record.begin(), record.end());
    index.append(entry.begin(), entry.end());
  }
  files.SetFile(kDataPath, data);
  files.SetFile(kIndexPath, index);
}

// Only the other caller's handle is refused; the caller's own, the one
// they hold now and one a second record of theirs holds, is theirs to take.
TEST_F(UserFileTest, AClaimRefusesOnlyAnotherCallersHandle) {
  auto vic = StartNode(1, "Vic Tim");
  auto bob = StartNode(2, "Bob Beta");
  UserFile& users = vic->files.users();
  UserRecord second;  // as an older node that missed Vic's first record made it
  second.handle = "Old Vic";
  second.realName = "VIC TIM";
  users.AddUser(second);
  struct Case {
    std::string handle;
    bool claimed;
  };
  const Case cases[] = {
      {"Vic Tim", true}, {"bob beta", false},    {"BOB BETA", false}, {"Old Vic", true},
      {"", false},       {"Fresh Handle", true}, {"Vic Tim", true},   {"Fresh Handle", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(users.ClaimHandle(c.handle), c.claimed);
  }
  // Taken in the record and its entry alike, and now Vic's.
  EXPECT_EQ(StoredUser(0).handle, "Fresh Handle");
  EXPECT_EQ(StoredIndex(0).handle, "Fresh Handle");
  EXPECT_FALSE(bob->files.users().ClaimHandle("fresh HANDLE"));
  EXPECT_EQ(StoredIndex(1).handle, "Bob Beta");
}

// An older node writes an entry before its record: stopped between the two
// it leaves the entry naming a handle the record never took. The next
// reader of that entry, a look-up of it or any claim, mends it from the
// record, and the record's handle is the one nobody else may take.
TEST_F(UserFileTest, AnEntryBehindItsRecordIsMendedByTheNextReader) {
  enum class Reader { kInfo, kClaim };
  for (const Reader reader : {Reader::kInfo, Reader::kClaim}) {
    SCOPED_TRACE(static_cast<int>(reader));
    StoreVicAndBob(host_.files(), "Fresh Handle");
    const int node = reader == Reader::kInfo ? 2 : 3;  // a log of its own
    auto bob = StartNode(node, "Bob Beta");
    UserFile& users = bob->files.users();
    if (reader == Reader::kInfo) {
      UserRecord read;
      EXPECT_TRUE(users.ReadUser(users.FindUser("", "Fresh Handle"), &read));
      EXPECT_EQ(read.handle, "Vic Tim");
    } else {
      EXPECT_FALSE(users.ClaimHandle("vic tim"));
    }
    EXPECT_EQ(StoredIndex(0), (UserIndexRecord{"Vic Tim", "Vic Tim", 0}));
    EXPECT_EQ(CountOf(Log(node), "Index #0 mended from User Record #0: Vic Tim"), 1);
    EXPECT_EQ(users.FindUser("", "Fresh Handle"), -1);
    bob->Shutdown();
    EXPECT_EQ(StoredIndex(0).handle, "Vic Tim");
  }
}

// A node killed at any moment of a claim leaves its entry and record such
// that the next reader agrees with the record, and the handle the record
// took is nobody else's.
TEST_F(UserFileTest, AClaimKilledBetweenItsTwoWritesLeavesNoTwin) {
  struct Killed {};
  for (const int killed_after : {1, 2}) {
    SCOPED_TRACE(killed_after);
    StoreVicAndBob(host_.files(), "Vic Tim");
    auto vic = StartNode(1, "Vic Tim");
    auto bob = StartNode(2, "Bob Beta");
    host_.files().ClearAccesses();
    int writes = 0;
    host_.files().AfterWrite([&](const FakeFileSystem::Access&) {
      if (++writes == killed_after) {
        throw Killed{};  // nothing more of that node runs, no handler either
      }
    });
    EXPECT_THROW(vic->files.users().ClaimHandle("Fresh Handle"), Killed);
    host_.files().AfterWrite(nullptr);
    // The record is written first.
    const auto written = host_.files().accesses();
    const auto first_write = std::find_if(written.begin(), written.end(), [](const auto& access) {
      return access.kind == Kind::kWrite;
    });
    ASSERT_NE(first_write, written.end());
    EXPECT_EQ(first_write->path, kDataPath);

    const bool record_took_it = StoredUser(0).handle == "Fresh Handle";
    EXPECT_EQ(record_took_it, killed_after >= 1);
    EXPECT_EQ(bob->files.users().ClaimHandle("fresh handle"), !record_took_it);
    EXPECT_EQ(StoredIndex(0).handle, StoredUser(0).handle);
    EXPECT_EQ(StoredIndex(1).handle, "Bob Beta");
    bob->Shutdown();
  }
}

// A caller who claimed a handle on the profile screen and hung up before
// saving: the end of the session gives the old handle back, unless another
// caller took it meanwhile.
TEST_F(UserFileTest, AHandleGivenUpIsNotTakenBackFromAnotherCaller) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    StoreVicAndBob(host_.files(), "Vic Tim");
    auto vic = StartNode(1, "Vic Tim");
    auto bob = StartNode(2, "Bob Beta");
    ASSERT_TRUE(vic->files.users().ClaimHandle("Fresh Handle"));
    if (taken) {
      ASSERT_TRUE(bob->files.users().ClaimHandle("vic tim"));
    }
    vic->Shutdown();
    EXPECT_EQ(StoredUser(0).handle, taken ? "Fresh Handle" : "Vic Tim");
    EXPECT_EQ(StoredIndex(0).handle, StoredUser(0).handle);
    bob->Shutdown();
  }
}

}  // namespace
}  // namespace nb

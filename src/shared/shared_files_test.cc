#include "shared/shared_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/dos_error.h"
#include "platform/testing/forwarding_platform.h"
#include "shared/shared_file.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The shared-files fixture's vocabulary.
using namespace test;
using Kind = FakeFileSystem::Access::Kind;

class SharedFilesTest : public test::SharedFilesFixture {
 protected:
  std::unique_ptr<TestNode> MakeNode(int node) {
    Settings settings = TestSettings();
    settings.dailyLineLimit = settings.linesLeft = 20;
    return SharedFilesFixture::MakeNode(node, "John Smith", settings);
  }
  // Lays out every shared file by running one whole session on node 4.
  void RunEarlierSession() {
    auto node = MakeNode(4);
    ASSERT_FALSE(node->Start().pending());
    node->Shutdown();
  }
  // Appends a message to the ring as a writer that rings no bells does.
  void AppendUnrung(std::uint16_t type, const std::string& text) {
    MessageRecord message;
    message.type = type;
    message.fromName = "Old Timer";
    message.text = text;
    std::unique_ptr<RandomFile> file;
    ASSERT_EQ(host_.files().OpenShared(kRingPath, false, &file), dos::kOk);
    ASSERT_EQ(AppendToRing(*file, MessageRing{TestSettings().msgRecords}, message), dos::kOk);
  }
};

TEST_F(SharedFilesTest, StartUpOpensMessageNodeUserAndStreamFilesInOrder) {
  auto node = MakeNode(2);
  const std::size_t before = node->chain.size();
  host_.files().ClearAccesses();
  ASSERT_FALSE(node->Start().pending());
  // One handler a unit, and the name bell's keeper.
  EXPECT_EQ(node->chain.size(), before + 5);
  std::vector<std::string> first_opens;
  for (const auto& access : host_.files().accesses()) {
    // New files are written under a temporary name first.
    if (access.kind == Kind::kOpen && access.path.find(".new-") == std::string::npos &&
        std::find(first_opens.begin(), first_opens.end(), access.path) == first_opens.end()) {
      first_opens.push_back(access.path);
    }
  }
  EXPECT_EQ(first_opens,
            (std::vector<std::string>{kRingPath, kNodePath, kIndexPath, kDataPath, kStreamPath}));
}

TEST_F(SharedFilesTest, RefusedSettingsTouchNoFile) {
  struct Case {
    std::int32_t node_records;
    std::int32_t stream_length;
    std::int32_t msg_records;
    const char* message;
  };
  // The second product does not fit 32 bits, so its message comes out right only with 64-bit
  // arithmetic. 32768 is the first record count above the ring's limit of 32767.
  const Case cases[] = {
      {300, 256, 10, "NODEREC 300 x STRMLEN 256 = 76800 bytes is too large"},
      // Nothing may be sized from the settings before they are checked.
      {2147483647, 256, 10, "NODEREC 2147483647 x STRMLEN 256 = 549755813632 bytes"},
      {4, 32, 32768,
       "MSGREC 32768 is too large for /msg/NTRBMSGS.DTA: the ring holds at most "
       "32767 records."},
      {4, 32, 99999999, "MSGREC 99999999 is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case gets an empty host, so a file found afterwards can only have been made by the
    // refused start.
    FakePlatform host;
    host.files().AddDirectory("/msg");
    host.files().AddDirectory("/data");
    Settings settings = TestSettings();
    settings.nodeRecords = c.node_records;
    settings.streamLength = c.stream_length;
    settings.msgRecords = c.msg_records;
    TestNode node(host, settings, TestDropFile(1));
    const PendingError stop = node.Start();
    // A refusal is a normal end, so nothing is pending although start-up was not completed.
    EXPECT_FALSE(stop.pending());
    EXPECT_FALSE(host.files().HasFile(kRingPath));
    EXPECT_FALSE(host.files().HasFile(kNodePath));
    EXPECT_FALSE(host.files().HasFile(kStreamPath));
    EXPECT_THAT(ScreenText(host), HasSubstr(std::string(c.message).substr(0, 30)));
    EXPECT_THAT(test::ErrorLog(host, 1), HasSubstr(c.message));
    node.Shutdown(stop);
    // The refusal's own message is in the error log; Shutdown must not add an error report to it.
    EXPECT_EQ(CountOf(test::ErrorLog(host, 1), "Error Type"), 0);
  }
}

TEST_F(SharedFilesTest, CreationThatFailsPartWayLeavesNoFileBehind) {
  // The fake numbers temporaries in the order the files are created.
  const struct {
    const char* path;
    const char* temporary;
  } cases[] = {
      {kRingPath, "/msg/NTRBMSGS.DTA.new-1"},
      {kNodePath, "/msg/NTRBNODE.DTA.new-2"},
      {kStreamPath, "/msg/NTRBSTRM.DTA.new-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FakePlatform host;
    host.files().AddDirectory("/msg");
    host.files().AddDirectory("/data");
    // Tying the fault to the temporary name makes the filling of this one file fail. The units
    // opened before it succeed, so for the stream file the ring and the node file are already in
    // place.
    host.files().FailNextWrite(dos::kWriteFault, c.temporary);  // the disk is full
    {
      // The inner block destroys the failed node before the host's files are looked at and the
      // next node starts.
      TestNode node(host, TestSettings(), TestDropFile(1));
      const PendingError stop = node.Start();
      EXPECT_EQ(stop.code, dos::kWriteFault);
      node.Shutdown(stop);
    }
    EXPECT_FALSE(host.files().HasFile(c.path));
    // The half-written temporary has to be removed too, not merely kept from its final name.
    for (const std::string& path : host.files().Paths()) {
      EXPECT_THAT(path, Not(HasSubstr(".new-"))) << path;
    }
    // Once there is room again the next node creates the file and starts.
    TestNode next(host, TestSettings(), TestDropFile(2));
    EXPECT_FALSE(next.Start().pending());
    // The full size shows that the file was created anew: 10 ring records, 4 node records, or 4
    // slots of 32 bytes, 128 in all.
    EXPECT_EQ(host.files().FileBytes(c.path).size(),
              std::string(c.path) == kRingPath   ? 10u * kMessageRecordSize
              : std::string(c.path) == kNodePath ? 4u * kNodeRecordSize
                                                 : 4u * 32u);
    next.Shutdown();
  }
}

TEST_F(SharedFilesTest, ProfilesAreCreatedPrivateAndEverythingElseShared) {
  auto node = MakeNode(1);
  ASSERT_FALSE(node->Start().pending());
  // The index and the data file carry the callers' real names, and the data file their answers as
  // well; the files the nodes meet through have to be open to all of them.
  EXPECT_EQ(host_.files().ModeOf(kIndexPath), FileMode::kPrivate);
  EXPECT_EQ(host_.files().ModeOf(kDataPath), FileMode::kPrivate);
  for (const char* path : {kRingPath, kNodePath, kStreamPath, "/data/NTRBLOG.1"}) {
    EXPECT_EQ(host_.files().ModeOf(path), FileMode::kShared) << path;
  }
  node->Shutdown();
}

TEST_F(SharedFilesTest, NormalEndBlanksTheNodeAndStoresTheLinesLeft) {
  auto node = MakeNode(2);
  ASSERT_FALSE(node->Start().pending());
  // Set only after Start, so a stored 12 proves that the count is written at the end of the
  // session.
  node->settings.linesLeft = 12;
  node->Shutdown();
  EXPECT_EQ(StoredNodeBytes(2), std::string(kNodeRecordSize, '\0'));
  EXPECT_EQ(StoredUser().linesLeft, 12);
  EXPECT_EQ(CountOf(ScreenText(host_), "Error Type"), 0);
}

TEST_F(SharedFilesTest, ErrorStopIsReportedOnceAndStillTidiesUp) {
  auto node = MakeNode(2);
  ASSERT_FALSE(node->Start().pending());
  node->settings.linesLeft = 3;
  // An error stop made by hand. Its location is printed as two four-digit hex numbers, so 0x57
  // appears as 0057.
  node->Shutdown(PendingError{253, true, ErrorLocation{0x3A41, 0x57}});
  EXPECT_EQ(StoredNodeBytes(2), std::string(kNodeRecordSize, '\0'));
  EXPECT_EQ(StoredUser().linesLeft, 3);
  // Several handlers see the stop, but one report ends it; a second line would mean that the code
  // was not cleared.
  EXPECT_EQ(CountOf(ScreenText(host_), "Error Type 253 at 3A41:0057"), 1);
  EXPECT_EQ(CountOf(ErrorLog(2), "Error Type 253 at: "), 1);
  EXPECT_EQ(CountOf(ErrorLog(2), ": 3A41:0057\r\n"), 1);
}

TEST_F(SharedFilesTest, DiskErrorDuringNodeStartUpBlanksTheNodeAndWritesNoUser) {
  host_.files().SetFile("/bbs/main/NODEINFO.DAT", std::string(5 * kNodeInfoRecordSize, '\0'));
  // The node unit updates this file while it opens. The user unit comes after it, so a stop here
  // means that no user file has been created yet.
  host_.files().FailNextWrite(dos::kWriteFault, "/bbs/main/NODEINFO.DAT");
  auto node = MakeNode(2);
  const PendingError stop = node->Start();
  ASSERT_EQ(stop.code, dos::kWriteFault);
  node->Shutdown(stop);
  NodeBytes raw;
  const std::string bytes = StoredNodeBytes(2);
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  EXPECT_EQ(DecodeNodeRecord(raw), NodeRecord{});
  EXPECT_FALSE(host_.files().HasFile(kDataPath));
  // The write fault's code is shown as 101.
  EXPECT_EQ(CountOf(ScreenText(host_), "Error Type 101 at "), 1);
}

TEST_F(SharedFilesTest, AGhostIsClearedWithOneLostConnectionInItsChannel) {
  auto watcher = SharedFilesFixture::MakeNode(1, "Ann Watcher");
  ASSERT_FALSE(watcher->Start().pending());
  {
    // This node goes out of scope without Shutdown, like a process that died: its record stays in
    // the node file with nobody behind it.
    auto dead = SharedFilesFixture::MakeNode(2, "Gus Ghost");
    ASSERT_FALSE(dead->Start().pending());
    // Values a blank record does not have, so the notice can only have taken them from the ghost's
    // record.
    dead->files.nodes().own().channel = 252;
    dead->files.nodes().own().gender = 2;
    dead->files.nodes().WriteOwn();
  }
  watcher->files.ClearGhosts();
  // The second round finds the record already blank and must not announce the departure again.
  watcher->files.ClearGhosts();
  MessageFile& ring = watcher->files.messages();
  ASSERT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().type, MsgDropped);
  EXPECT_EQ(ring.buffer().fromName, "Gus Ghost");
  EXPECT_EQ(ring.buffer().channel, 252);
  EXPECT_EQ(ring.buffer().gender, 2);
  EXPECT_FALSE(ring.MessageWaiting());
  EXPECT_EQ(StoredNodeBytes(2), std::string(kNodeRecordSize, '\0'));
}

// Bells open with the message file, before the first write of the record.
TEST_F(SharedFilesTest, TheRecordSaysItsWriterRingsBellsOnlyWhereItHasThem) {
  auto rings = MakeNode(1);
  ASSERT_FALSE(rings->Start().pending());
  EXPECT_EQ(StoredNode(1).writerMarks, kWriterHoldsLock | kWriterRingsBells);
  host_.SetBellsMissing(true);
  auto silent = MakeNode(2);
  ASSERT_FALSE(silent->Start().pending());
  EXPECT_EQ(StoredNode(2).writerMarks, kWriterHoldsLock);
  EXPECT_EQ(StoredNode(2).writerMachine, host_.MachineId());
}

class GhostTellingTest : public SharedFilesTest {
 protected:
  // Node 1 watches, node 2's door died with Gus Ghost on it, node 3 runs.
  void SetUp() override {
    watcher_ = MakeNode(1);
    ASSERT_FALSE(watcher_->Start().pending());
    {
      auto dead = SharedFilesFixture::MakeNode(2, "Gus Ghost");
      ASSERT_FALSE(dead->Start().pending());
    }
    ghost_ = StoredNode(2);
    other_ = MakeNode(3);
    ASSERT_FALSE(other_->Start().pending());
  }
  // Gus Ghost's lost connections in the ring.
  int Departures() {
    int count = 0;
    for (int slot = 1; slot < TestSettings().msgRecords; ++slot) {
      const MessageRecord message = StoredSlot(slot);
      count += message.type == MsgDropped && message.fromName == "Gus Ghost" ? 1 : 0;
    }
    return count;
  }
  // A periodic check's round on that node.
  PendingError Check(TestNode& node) {
    return node.Run([&] {
      NodeRecord own;
      node.files.nodes().StartRound(&own);
      node.files.ClearGhosts();
    });
  }
  // What a clearer stopped in its blank holds: the first byte of the
  // record's lock.
  std::unique_ptr<RandomFile> HoldAsAClearer(int n) {
    std::unique_ptr<RandomFile> file;
    EXPECT_EQ(host_.files().OpenShared(kNodePath, false, &file), dos::kOk);
    EXPECT_EQ(file->TryLock(NodeClearerOffset(n), kNodeClearerLength), dos::kOk);
    return file;
  }

  std::unique_ptr<TestNode> watcher_;
  std::unique_ptr<TestNode> other_;
  NodeRecord ghost_;
};

struct ClearerDeath {
  const char* moment;
  const char* path;
  int nth_write;
};

class ClearerDeathTest : public GhostTellingTest,
                         public ::testing::WithParamInterface<ClearerDeath> {};

// Wherever the clearing fails (the node ends there, as if killed), the
// ghost stays for the next node or is gone and told: told once either way.
TEST_P(ClearerDeathTest, LeavesTheGhostToldOnceByTheNextClearer) {
  host_.files().FailCall(FakeFileSystem::FileOp::kWrite, GetParam().nth_write, dos::kWriteFault,
                         false, GetParam().path);
  EXPECT_EQ(Check(*watcher_).code, dos::kWriteFault);
  host_.files().ClearFaults();
  NodeRecord seen;
  other_->files.nodes().ReadNode(2, &seen);
  EXPECT_FALSE(Check(*other_).pending());
  EXPECT_EQ(Departures(), 1);
  EXPECT_EQ(StoredNodeBytes(2), std::string(kNodeRecordSize, '\0'));
  EXPECT_FALSE(Check(*other_).pending());
  EXPECT_EQ(Departures(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWrite, ClearerDeathTest,
    ::testing::Values(ClearerDeath{"in the departure's slot", kRingPath, 1},
                      ClearerDeath{"between the slot and the ring's header", kRingPath, 2},
                      ClearerDeath{"between the departure and the blank", kNodePath, 1}),
    [](const auto& info) { return "Write" + std::to_string(info.index + 1); });

// A clearer stopped while it holds the ghost's lock keeps it from being
// blanked, not from being told, nor read as gone.
TEST_F(GhostTellingTest, AStoppedClearerKeepsNobodyFromTellingTheGhostOnce) {
  auto stopped = HoldAsAClearer(2);
  NodeRecord seen;
  watcher_->files.nodes().ReadNode(2, &seen);
  EXPECT_EQ(seen, NodeRecord{});
  EXPECT_FALSE(Check(*watcher_).pending());
  EXPECT_EQ(Departures(), 1);
  EXPECT_EQ(StoredNode(2).userName, "Gus Ghost");
  // Told once, the ring is not searched again at every check.
  host_.files().ClearAccesses();
  EXPECT_FALSE(Check(*watcher_).pending());
  EXPECT_EQ(Departures(), 1);
  EXPECT_EQ(host_.files().AccessesTo(kRingPath).size(), 0u);

  stopped.reset();
  EXPECT_FALSE(Check(*watcher_).pending());
  EXPECT_EQ(StoredNodeBytes(2), std::string(kNodeRecordSize, '\0'));
  EXPECT_EQ(Departures(), 1);
}

// A new caller on the ghost's node takes its record over: the ghost is
// told first, once, and a clearer that comes late tells nothing.
TEST_F(GhostTellingTest, AStartOnTheGhostsNodeTellsItOnce) {
  host_.clock().Advance(1000);
  auto caller = SharedFilesFixture::MakeNode(2, "New Caller");
  ASSERT_FALSE(caller->Start().pending());
  EXPECT_EQ(Departures(), 1);
  EXPECT_EQ(CountOf(Log(2), "Node 2 held Gus Ghost with nobody running it"), 1);
  EXPECT_FALSE(Check(*watcher_).pending());
  EXPECT_TRUE(watcher_->files.TellGhostGone(2, ghost_));
  EXPECT_EQ(Departures(), 1);
  EXPECT_EQ(StoredNode(2).userName, "New Caller");
}

// A node of a program that rings no bells posts without a ring: while one
// is on, every change of the ring wakes this node too.
TEST_F(SharedFilesTest, WhileANodeWithoutBellsIsOnTheRingIsWatchedToo) {
  host_.bells().always_rung = false;
  const auto watched = [&] {
    const std::vector<std::string>& paths = host_.watched_directories();
    return std::find(paths.begin(), paths.end(), kRingPath) != paths.end();
  };
  RunEarlierSession();
  SetStoredNode(3, OlderWritersRecord("Old Timer"));
  auto node = MakeNode(1);
  ASSERT_FALSE(node->Start().pending());
  EXPECT_EQ(StoredNode(1).writerMarks & kWriterRingsBells, kWriterRingsBells);
  MessageFile& ring = node->files.messages();
  ring.ListenFor(0, 1, "John Smith");
  EXPECT_TRUE(watched());
  EXPECT_THAT(Log(1), HasSubstr("A node without bells is on"));
  AppendUnrung(MsgSay, "at once");
  EXPECT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();

  // It left: the round finds no such node, and the bells alone wake again.
  SetStoredNode(3, NodeRecord{});
  node->files.RecheckNodesWithoutBells();
  EXPECT_FALSE(watched());
  AppendUnrung(MsgSay, "at the tick");
  EXPECT_FALSE(ring.MessageWaiting());

  // Another comes: what it posts is found at the tick without a ring.
  ring.LookAgain();
  SetStoredNode(2, OlderWritersRecord("New Timer"));
  AppendUnrung(MsgArrive, "");
  ASSERT_TRUE(ring.MessageWaiting());
  EXPECT_TRUE(watched());
  ring.ReadNextMessage();
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().type, MsgArrive);
  AppendUnrung(MsgSay, "at once again");
  EXPECT_TRUE(ring.MessageWaiting());
}

TEST_F(SharedFilesTest, WithoutBellsTheOwnRecordClaimsNoneAndNoOthersAreLookedFor) {
  host_.bells().always_rung = false;
  host_.SetBellsMissing(true);
  RunEarlierSession();
  SetStoredNode(3, OlderWritersRecord("Old Timer"));
  auto node = MakeNode(1);
  ASSERT_FALSE(node->Start().pending());
  EXPECT_EQ(StoredNode(1).writerMarks & kWriterRingsBells, 0);
  EXPECT_FALSE(node->files.messages().watches_ring_too());
  EXPECT_THAT(Log(1), Not(HasSubstr("A node without bells is on")));
}

// The same caller on two nodes listens to one bell: the first to end
// leaves it to the other.
TEST_F(SharedFilesTest, ANameBellGoesWithTheLastNodeThatAnswersToTheName) {
  auto first = SharedFilesFixture::MakeNode(1, "Ann");
  auto second = SharedFilesFixture::MakeNode(2, "Ann");
  for (TestNode* node : {first.get(), second.get()}) {
    ASSERT_FALSE(node->Start().pending());
    node->files.messages().ListenFor(0, node->drop.node, "Ann");
  }
  first->Shutdown();
  EXPECT_TRUE(host_.bells().removed.empty());
  second->Shutdown();
  EXPECT_EQ(host_.bells().removed, std::vector<std::string>{"U416E6E"});
}

TEST_F(SharedFilesTest, DiskErrorDuringUserStartUpLeavesTheUserRecord) {
  RunEarlierSession();
  const UserRecord before = StoredUser();
  host_.clock().Advance(60 * 1000);
  // The returning caller's visit stamp is the first write to the data file.
  host_.files().FailNextWrite(dos::kWriteFault, kDataPath);
  auto node = MakeNode(2);
  const PendingError stop = node->Start();
  ASSERT_EQ(stop.code, dos::kWriteFault);
  node->settings.linesLeft = 1;
  node->Shutdown(stop);
  EXPECT_EQ(StoredUser(), before);
  // The user file's handler reported the error, which ends it: the node
  // file's handler then sees code 0 and blanks the record as usual.
  EXPECT_EQ(StoredNodeBytes(2), std::string(kNodeRecordSize, '\0'));
}

// One damaged file: how its size is changed, which log takes the reports, and the text that stands
// before the attempt number.
struct WrongSize {
  const char* path;
  std::int64_t change;  // bytes added (negative: cut)
  CorruptionLog log;
  const char* text;
};

// Joins the fixture with a parameter, so the test body runs once for each entry of the list below.
class WrongSizeTest : public SharedFilesTest, public ::testing::WithParamInterface<WrongSize> {};

TEST_P(WrongSizeTest, IsReportedFiveTimesThenStopsWith255AndIsNotRewritten) {
  const WrongSize& c = GetParam();
  RunEarlierSession();
  std::string bytes = host_.files().FileBytes(c.path);
  if (c.change > 0) {
    bytes.append(static_cast<std::size_t>(c.change), '\x11');
  } else {
    bytes.resize(bytes.size() - static_cast<std::size_t>(-c.change));
  }
  host_.files().SetFile(c.path, bytes);
  // Forgets the pauses of the earlier session, so that only the waits for this file are counted.
  host_.clock().ClearPauses();

  auto node = MakeNode(2);
  const PendingError stop = node->Start();
  EXPECT_TRUE(stop.pending());
  EXPECT_EQ(stop.code, 255);
  // The pause follows each report, the fifth included, and only then does the program stop: five
  // reports, five pauses.
  EXPECT_EQ(host_.clock().pauses(), std::vector<int>(5, 1000));
  node->Shutdown(stop);
  // The same bytes, not just the same length: the wrong file may neither be repaired nor replaced.
  EXPECT_EQ(host_.files().FileBytes(c.path), bytes);

  const std::string screen = ScreenText(host_);
  const std::string log = Log(2);
  const std::string errors = ErrorLog(2);
  // The activity log has each line once whichever kind is asked for, so an error report appears
  // there as well. The error log has it only for kError.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    const std::string line = std::string(c.text) + std::to_string(attempt);
    EXPECT_EQ(CountOf(screen, line + "\n"), 1) << line;
    EXPECT_EQ(CountOf(log, ": " + line + "\r\n"), 1) << line;
    EXPECT_EQ(CountOf(errors, ": " + line + "\r\n"), c.log == CorruptionLog::kError ? 1 : 0);
  }
  EXPECT_EQ(CountOf(screen, "Attempt #6"), 0);
  EXPECT_EQ(CountOf(screen, "Error Type 255 at "), 1);
  EXPECT_EQ(CountOf(errors, "Error Type 255 at: "), 1);
}

constexpr char kNodeText[] = "Corrupted Node Data File Detected...Attempt #";
constexpr char kRingText[] = "Corrupted Message File Detected...Attempt #";
constexpr char kStreamText[] = "Corrupted Stream File Detected...Attempt #";

// Files are changed by a single byte and by larger steps, in both directions. Adding or removing
// 32 bytes leaves the stream file with whole slots, and it is still refused: the size must match
// exactly.
INSTANTIATE_TEST_SUITE_P(
    SharedFiles, WrongSizeTest,
    ::testing::Values(WrongSize{kNodePath, 1, CorruptionLog::kActivity, kNodeText},
                      WrongSize{kNodePath, -1, CorruptionLog::kActivity, kNodeText},
                      WrongSize{kNodePath, 256, CorruptionLog::kActivity, kNodeText},
                      WrongSize{kNodePath, -256, CorruptionLog::kActivity, kNodeText},
                      WrongSize{kRingPath, 1, CorruptionLog::kError, kRingText},
                      WrongSize{kRingPath, -1, CorruptionLog::kError, kRingText},
                      WrongSize{kRingPath, 256, CorruptionLog::kError, kRingText},
                      WrongSize{kRingPath, -256, CorruptionLog::kError, kRingText},
                      WrongSize{kStreamPath, 1, CorruptionLog::kActivity, kStreamText},
                      WrongSize{kStreamPath, -1, CorruptionLog::kActivity, kStreamText},
                      WrongSize{kStreamPath, 32, CorruptionLog::kActivity, kStreamText},
                      WrongSize{kStreamPath, -32, CorruptionLog::kActivity, kStreamText}));

// Each shared file cut to every length up to one record and filled with
// random bytes, the others as a session left them: a node then starts or
// stops cleanly, and a file of the wrong size is never written over.
TEST_F(SharedFilesTest, AnyFileOfAnyLengthAndAnyBytesStartsOrStopsCleanly) {
  struct File {
    const char* path;
    std::size_t record;
  };
  const File files[] = {{kNodePath, kNodeRecordSize},
                        {kRingPath, kMessageRecordSize},
                        {kStreamPath, 32},
                        {kDataPath, kUserRecordSize},
                        {kIndexPath, kUserIndexRecordSize}};
  RunEarlierSession();
  std::map<std::string, std::string> earlier;
  for (const File& file : files) {
    earlier[file.path] = host_.files().FileBytes(file.path);
  }
  // A fixed start value makes each run use the same bytes, so a failing length can be repeated.
  std::uint32_t seed = 2026;
  for (const File& file : files) {
    // Even at its largest, one record, the node, ring or stream file is shorter than its settings
    // demand, so the size check has to catch it.
    for (std::size_t length = 0; length <= file.record; ++length) {
      SCOPED_TRACE(std::string(file.path) + " of " + std::to_string(length) + " bytes");
      // The previous round's session may have written to any of the files, so all five are put
      // back before one is damaged.
      for (const auto& [path, bytes] : earlier) {
        host_.files().SetFile(path, bytes);
      }
      std::string bytes(length, '\0');
      for (char& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        byte = static_cast<char>(seed >> 24);
      }
      host_.files().SetFile(file.path, bytes);
      auto node = MakeNode(2);
      const PendingError stop = node->Start();
      node->Shutdown(stop);
      // After a completed start the node may rightly have written to the file; only a stop
      // requires it to be untouched.
      if (stop.pending()) {
        EXPECT_EQ(host_.files().FileBytes(file.path), bytes);
      }
      for (const File& other : files) {
        // Counted while the node object still exists, so it is Shutdown, not the destructor, that
        // must have closed the files, also after a stop half-way through start-up.
        EXPECT_EQ(host_.files().OpenCount(other.path), 0) << other.path;
      }
    }
  }
}

// Each pause runs a hook first, as if another process acted meanwhile.
class PauseHook : public ForwardingPlatform {
 public:
  PauseHook(FakePlatform& host, std::function<void()> hook)
      : ForwardingPlatform(host), hook_(std::move(hook)) {}
  // The hook runs first, so its change is there when the file is checked again; the pause is still
  // passed on and recorded by the fake clock.
  void PauseMs(int ms) override {
    hook_();
    target_.clock().PauseMs(ms);
  }

 private:
  std::function<void()> hook_;
};

// Finds no file present, as a node does that looked just before another
// node created them.
class LooksTooEarly : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // Only the files under /msg/ are hidden. The node therefore tries to create them and finds at
  // the moment of publishing that they exist, while the user files are seen as they are.
  bool IsPresent(const std::string& name) override {
    return name.find("/msg/") == std::string::npos && target_.files().IsPresent(name);
  }
};

TEST_F(SharedFilesTest, TwoNodesCreatingAtOnceDoNotOverwriteEachOther) {
  auto first = MakeNode(1);
  ASSERT_FALSE(first->Start().pending());
  first->files.messages().PostMessage(MsgSay, "John Smith", "", 0, 0, "first!");
  LooksTooEarly late_host(host_);
  TestNode second(late_host, TestSettings(), TestDropFile(2));
  ASSERT_FALSE(second.Start().pending());
  // Shows that the second node really took the creating path and did not just open the file.
  EXPECT_EQ(CountOf(Log(2), "CREATING /msg/NTRBNODE.DTA"), 1);
  NodeRecord record;
  second.files.nodes().ReadNode(1, &record);
  EXPECT_EQ(record.userName, "John Smith");  // the first node's record survived
  // Start has already read the first node's message. A ring replaced by a fresh one would give
  // neither this number nor the text.
  EXPECT_EQ(second.files.messages().last_read(), 1);
  EXPECT_EQ(second.files.messages().buffer().text, "first!");
}

TEST_F(SharedFilesTest, FailedWriteBackIsReportedByTheNextHandler) {
  auto node = MakeNode(2);
  ASSERT_FALSE(node->Start().pending());
  // Set after Start, so it strikes when the node record is blanked at shutdown. The error arises
  // inside a handler, and one that runs later has to report it.
  host_.files().FailNextWrite(dos::kWriteFault, kNodePath);
  node->Shutdown();
  EXPECT_EQ(CountOf(ScreenText(host_), "Error Type 101 at "), 1);
  EXPECT_EQ(CountOf(ErrorLog(2), "Error Type 101 at: "), 1);
}

TEST_F(SharedFilesTest, FileThatComesRightDuringTheWaitIsUsed) {
  RunEarlierSession();
  const std::string good = host_.files().FileBytes(kNodePath);
  // One record of four: a wrong size, such as another process might leave while it restores the
  // file.
  host_.files().SetFile(kNodePath, good.substr(0, kNodeRecordSize));
  int pauses = 0;
  PauseHook host(host_, [&] {
    // The first two checks fail. The file is made good during the second pause and the third check
    // accepts it, hence two reports.
    if (++pauses == 2) {
      host_.files().SetFile(kNodePath, good);
    }
  });
  TestNode node(host, TestSettings(), TestDropFile(2));
  EXPECT_FALSE(node.Start().pending());
  EXPECT_EQ(CountOf(Log(2), kNodeText), 2);
  EXPECT_TRUE(node.files.nodes().is_open());
  EXPECT_EQ(host_.files().FileBytes(kNodePath).size(), good.size());
}

}  // namespace
}  // namespace nb

#include "shared/node_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/testing/forwarding_platform.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

// The shared-files fixture's vocabulary.
using namespace test;

class NodeFileTest : public test::SharedFilesFixture {
 protected:
  // Opens only the node file of a new node.
  std::unique_ptr<TestNode> OpenNode(int node, const std::string& name = "John Smith") {
    auto n = MakeNode(node, name);
    EXPECT_FALSE(n->Run([&] { n->files.nodes().Open(n->chain); }).pending());
    return n;
  }
  NodeRecord StoredRecord(int node) { return StoredNode(node); }
  std::string StoredBytes(int node) { return StoredNodeBytes(node); }
  // Puts a record in the node file as another writer would.
  void StoreRecord(int node, const NodeRecord& record) {
    std::string file = host_.files().FileBytes(kNodePath);
    const NodeBytes bytes = EncodeNodeRecord(record);
    file.replace(static_cast<std::size_t>(node - 1) * kNodeRecordSize, kNodeRecordSize,
                 std::string(bytes.begin(), bytes.end()));
    host_.files().SetFile(kNodePath, file);
  }
  // What a process other than the nodes (a clearer stopped in its blank)
  // holds of node n: the first byte of its record's lock.
  std::unique_ptr<RandomFile> HoldAsAClearer(int n) {
    std::unique_ptr<RandomFile> file;
    EXPECT_EQ(host_.files().OpenShared(kNodePath, false, &file), dos::kOk);
    EXPECT_EQ(file->TryLock(NodeClearerOffset(n), kNodeClearerLength), dos::kOk);
    return file;
  }
};

const auto kToldAlways = [](int, const NodeRecord&) { return true; };

TEST_F(NodeFileTest, EveryWriteOfTheOwnRecordSaysItsLockIsHeldAndNamesTheMachine) {
  host_.SetMachineId(0x0102030405060708);
  auto node = MakeNode(3);
  node->files.nodes().SetRingsBells(true);
  ASSERT_FALSE(node->Run([&] { node->files.nodes().Open(node->chain); }).pending());
  EXPECT_EQ(StoredRecord(3).writerMarks, kWriterHoldsLock | kWriterRingsBells);
  EXPECT_EQ(StoredRecord(3).writerMachine, 0x0102030405060708u);
  // A record another node changed (or that was read back without the
  // marks) gets them again at the next write.
  node->files.nodes().own().writerMarks = 0;
  node->files.nodes().own().channel = 252;
  node->files.nodes().WriteOwn();
  EXPECT_EQ(StoredRecord(3).writerMarks, kWriterHoldsLock | kWriterRingsBells);
  EXPECT_EQ(StoredRecord(3), node->files.nodes().own());

  auto quiet = OpenNode(2);
  EXPECT_EQ(StoredRecord(2).writerMarks, kWriterHoldsLock);
  // Without locks the record claims none.
  host_.files().FailNextLock(dos::kAccessDenied, kNodePath);
  auto unlocked = OpenNode(1);
  EXPECT_EQ(StoredRecord(1).writerMarks, 0);
}

// A record nobody's lock holds is a ghost only when its writer said it
// held the lock and this node can see that lock.
TEST_F(NodeFileTest, OnlyAMarkedRecordWhoseLockIsSeenHereIsJudgedAGhost) {
  struct Case {
    const char* what;
    std::uint8_t marks;
    bool this_machine;
    bool locks_shared;
    bool ghost;
  };
  const Case cases[] = {
      {"an older door's", 0, true, false, false},
      {"an older door's under NETLOCKS", 0, true, true, false},
      {"bells, but no lock", kWriterRingsBells, true, false, false},
      {"another machine's", kWriterHoldsLock, false, false, false},
      {"another machine's under NETLOCKS", kWriterHoldsLock, false, true, true},
      {"this machine's", kWriterHoldsLock | kWriterRingsBells, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.files().RemoveFile(kNodePath);
    Settings settings = TestSettings();
    settings.locksShared = c.locks_shared;
    auto watcher = MakeNode(1, "Ann Watcher", settings);
    ASSERT_FALSE(watcher->Run([&] { watcher->files.nodes().Open(watcher->chain); }).pending());
    NodeRecord caller;
    caller.userName = "Gus Ghost";
    caller.set_session_state(SessionState::InChannel);
    caller.enteredAt = StampNow(host_.clock().Now());
    caller.writerMarks = c.marks;
    caller.writerMachine = c.this_machine ? host_.MachineId() : host_.MachineId() + 1;
    StoreRecord(2, caller);

    NodeFile& nodes = watcher->files.nodes();
    NodeRecord seen;
    nodes.ReadNode(2, &seen);
    EXPECT_EQ(seen.userName, c.ghost ? "" : "Gus Ghost");
    nodes.StartRound(&seen);
    EXPECT_EQ(nodes.GhostsToClear(), c.ghost ? std::vector<int>{2} : std::vector<int>{});
    EXPECT_EQ(nodes.ClearGhost(2, kToldAlways), c.ghost);
    EXPECT_EQ(StoredRecord(2).userName, c.ghost ? "" : "Gus Ghost");
    watcher->Shutdown();
  }
}

// The host as a node sees it while the test says when a writer closed the
// node file, counting the lock tests made of other nodes' records.
class ClosesSeenHost : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::uint64_t WriterClosesOf(const std::string& /*name*/) override { return closes; }

  std::uint64_t closes = 0;
  int lock_tests = 0;

 private:
  class CountingFile : public ForwardingFile {
   public:
    CountingFile(std::unique_ptr<RandomFile> file, int* tests)
        : ForwardingFile(std::move(file)), tests_(tests) {}
    int LockedElsewhere(std::uint64_t offset, std::uint64_t length, bool* locked) override {
      ++*tests_;
      return ForwardingFile::LockedElsewhere(offset, length, locked);
    }

   private:
    int* tests_;
  };
  std::unique_ptr<RandomFile> WrapFile(const std::string& name,
                                       std::unique_ptr<RandomFile> file) override {
    if (name != kNodePath) {
      return file;
    }
    return std::make_unique<CountingFile>(std::move(file), &lock_tests);
  }
};

// The kernel walks every lock on the node file to answer a test, so a live
// node's lock is tested once and again only after a writer closed the file:
// the lock goes no other way while its record claims it. A door that died
// closed the file, and is found at the next round.
TEST_F(NodeFileTest, ALiveNodeIsTestedAgainOnlyAfterAWriterClosedTheFile) {
  ClosesSeenHost seen_host(host_);
  TestNode watcher(seen_host, TestSettings(), TestDropFile(1, "Ann Watcher"));
  ASSERT_FALSE(watcher.Run([&] { watcher.files.nodes().Open(watcher.chain); }).pending());
  auto live = OpenNode(2, "Liv Live");
  NodeFile& nodes = watcher.files.nodes();
  NodeRecord own;
  for (int round = 0; round < 5; ++round) {
    nodes.StartRound(&own);
    EXPECT_EQ(nodes.GhostsToClear(), std::vector<int>{});
  }
  EXPECT_EQ(seen_host.lock_tests, 1) << "lock tests in 5 rounds";

  live.reset();  // dies: its lock goes as its files close
  ++seen_host.closes;
  nodes.StartRound(&own);
  EXPECT_EQ(nodes.GhostsToClear(), std::vector<int>{2});
  EXPECT_EQ(seen_host.lock_tests, 2);
  watcher.Shutdown();
}

// A clearer holds the ghost's lock for a read and a write; stopped there,
// it must not keep the node from a new caller, nor blank that caller's
// record for good with what it read before.
TEST_F(NodeFileTest, AStartBesideAStoppedClearerRunsAndTakesTheLockOnceItIsLetGo) {
  auto watcher = OpenNode(1, "Ann Watcher");
  OpenNode(2, "Gus Ghost").reset();
  auto clearer = HoldAsAClearer(2);
  // The ghost's lock is held, but only by a clearer: still a ghost.
  NodeRecord seen;
  watcher->files.nodes().ReadNode(2, &seen);
  EXPECT_EQ(seen, NodeRecord{});

  host_.clock().Advance(1000);
  auto caller = OpenNode(2, "New Caller");
  EXPECT_EQ(CountOf(ScreenText(host_), "Node 2 is in use"), 0);
  EXPECT_THAT(Log(2), HasSubstr("locked by a node clearing it"));
  EXPECT_EQ(StoredRecord(2).userName, "New Caller");
  EXPECT_EQ(StoredRecord(2).writerMarks & kWriterHoldsLock, 0);
  EXPECT_FALSE(caller->files.nodes().holds_lock());
  // Unmarked, the new caller is no ghost for anybody meanwhile.
  watcher->files.nodes().NewRound();
  watcher->files.nodes().ReadNode(2, &seen);
  EXPECT_EQ(seen.userName, "New Caller");

  // The clearer wakes, lands the blank it had read for, and lets go.
  const NodeBytes blank{};
  ASSERT_EQ(clearer->WriteAt(NodeRecordOffset(2), blank.data(), blank.size()), dos::kOk);
  clearer.reset();
  NodeRecord own;
  caller->files.nodes().StartRound(&own);
  EXPECT_TRUE(caller->files.nodes().holds_lock());
  EXPECT_EQ(own.userName, "New Caller");
  EXPECT_EQ(StoredRecord(2).userName, "New Caller");
  EXPECT_EQ(StoredRecord(2).writerMarks & kWriterHoldsLock, kWriterHoldsLock);
  caller->Shutdown();
  EXPECT_EQ(StoredBytes(2), std::string(kNodeRecordSize, '\0'));
  EXPECT_EQ(host_.files().LocksHeld(kNodePath), 1);  // the watcher's
}

// Waiting beside a stopped clearer, a start that finds another process has
// taken the lock first leaves the node to it.
TEST_F(NodeFileTest, AStartWaitingBesideAClearerEndsWhenAnotherProcessTakesTheNode) {
  OpenNode(2, "Gus Ghost").reset();
  auto clearer = HoldAsAClearer(2);
  auto first = OpenNode(2, "First Caller");
  clearer.reset();
  auto second = OpenNode(2, "Second Caller");
  ASSERT_TRUE(second->files.nodes().holds_lock());
  NodeRecord own;
  const PendingError stop = first->Run([&] { first->files.nodes().StartRound(&own); });
  EXPECT_FALSE(stop.pending());
  EXPECT_TRUE(first->files.nodes().run_elsewhere());
  first->Shutdown(stop);
  EXPECT_EQ(StoredRecord(2).userName, "Second Caller");
}

TEST_F(NodeFileTest, NewFileHasBlankRecordsAndTheStartingRecord) {
  auto node = OpenNode(3);
  // The whole file is laid out at creation, not just up to the own record: NODEREC is 4 here, so
  // node 3 creates 4 * 256 = 1024 bytes.
  EXPECT_EQ(host_.files().FileBytes(kNodePath).size(), 4 * kNodeRecordSize);
  EXPECT_THAT(ScreenText(host_), HasSubstr(std::string("CREATING ") + kNodePath));
  EXPECT_EQ(CountOf(Log(3), std::string("CREATING ") + kNodePath), 1);
  // Node 3's record lies at bytes 512 to 767. Blank records at 0 and at 768 show that the starting
  // record was not written at a wrong offset.
  EXPECT_EQ(StoredBytes(1), std::string(kNodeRecordSize, '\0'));
  EXPECT_EQ(StoredBytes(4), std::string(kNodeRecordSize, '\0'));

  const NodeRecord own = StoredRecord(3);
  EXPECT_EQ(own.userName, "John Smith");
  EXPECT_EQ(own.realName, "John Smith");
  EXPECT_EQ(own.session_state(), SessionState::InChannel);
  EXPECT_EQ(own.channel, 0);
  EXPECT_EQ(own.channelFlags, kChannelLocked);
  EXPECT_EQ(own.age, 30);
  EXPECT_EQ(own.security, 50);
  // The comparison with the stored stamps holds because the fake clock has not been advanced since
  // the open. The end lies 3600 after entry and the warning 300 before the end, hence 3300.
  const TimeStamp now = StampNow(host_.clock().Now());
  EXPECT_EQ(own.enteredAt, now);
  EXPECT_EQ(own.endsAt, AddToStamp(now, 0, 3600));
  EXPECT_EQ(own.warnAt, AddToStamp(now, 0, 3300));
  EXPECT_EQ(own, node->files.nodes().own());
}

TEST_F(NodeFileTest, ExistingFileIsOpenedAndOnlyTheOwnRecordWritten) {
  auto first = OpenNode(1, "Ann Other");
  // The second open finds a file of the right size, so it must neither create it again nor disturb
  // record 1.
  auto second = OpenNode(2);
  EXPECT_THAT(ScreenText(host_), HasSubstr(std::string("Opening ") + kNodePath));
  EXPECT_EQ(StoredRecord(1).userName, "Ann Other");
  EXPECT_EQ(StoredRecord(2).userName, "John Smith");
}

TEST_F(NodeFileTest, NodeZeroStandsForNodeOne) {
  auto node = OpenNode(1);
  NodeFile& nodes = node->files.nodes();
  NodeRecord record = nodes.own();
  record.title = "Zero";
  record.gender = 2;
  // Node 0 is turned into 1 before the lookup is noted, so lookup_node() gives 1 afterwards, not
  // 0.
  nodes.WriteNode(0, record);
  EXPECT_EQ(StoredRecord(1).title, "Zero");
  EXPECT_EQ(nodes.lookup_node(), 1);
  EXPECT_EQ(nodes.lookup_gender(), 2);

  NodeRecord read;
  nodes.ReadNode(0, &read);
  EXPECT_EQ(read.title, "Zero");
}

TEST_F(NodeFileTest, ClosedFileReadsBlankAndWritesNothing) {
  auto node = MakeNode(1);
  NodeFile& nodes = node->files.nodes();
  NodeRecord record;
  // The old name shows that a read from a closed file overwrites the caller's record with a blank
  // one instead of leaving it as it was.
  record.userName = "stale";
  nodes.ReadNode(2, &record);
  EXPECT_EQ(record, NodeRecord{});
  record.userName = "x";
  nodes.WriteNode(1, record);
  EXPECT_FALSE(host_.files().HasFile(kNodePath));
  // In an open file an empty name finds the first Offline record; with no file there is no record
  // to find, so the answer is 0.
  EXPECT_EQ(nodes.FindNodeByName(""), 0);
  EXPECT_FALSE(nodes.NodeActive(1));
}

// A batch reads a run of records at once (here all four); this node's
// writes show in it, and after it every read is fresh again.
TEST_F(NodeFileTest, ABatchReadsARunOfRecordsWithOneRead) {
  auto me = OpenNode(2, "Ann Other");
  auto other = OpenNode(4, "Bob Smith");
  NodeFile& nodes = me->files.nodes();
  // Drops the accesses made by the two opens, so that the count below covers the batch alone.
  host_.files().ClearAccesses();
  {
    // Batches nest by depth: the search below opens and closes one of its own, and that inner end
    // must not drop the run, or the next ReadNode would cost a second read.
    const NodeFile::Batch batch(nodes);
    EXPECT_EQ(nodes.FindNodeByName("bob smith"), 4);  // a batch of its own inside
    NodeRecord record;
    nodes.ReadNode(4, &record);
    EXPECT_EQ(record.userName, "Bob Smith");
    nodes.own().channel = 251;
    // The write has to reach both the file and the run in memory; otherwise the next read of node
    // 2 would still give channel 0.
    nodes.WriteOwn();
    nodes.ReadNode(2, &record);
    EXPECT_EQ(record.channel, 251);
    EXPECT_TRUE(nodes.StoredIn(4, SessionState::InChannel, 0));
    EXPECT_FALSE(nodes.StoredIn(4, SessionState::InChannel, 251));
    EXPECT_TRUE(nodes.StoredIn(2, SessionState::InChannel, 251));
    // Record 3 is blank, so its channel is 0 as asked; only the state tells it from a caller in
    // the main channel.
    EXPECT_FALSE(nodes.StoredIn(3, SessionState::InChannel, 0));
  }
  std::size_t reads = 0;
  for (const auto& access : host_.files().AccessesTo(kNodePath)) {
    reads += access.kind == FakeFileSystem::Access::Kind::kRead;
  }
  // A run holds up to 16 records, so the four of this file come in with the first lookup, and the
  // later ones, StoredIn included, are answered from memory.
  EXPECT_EQ(reads, 1u);
  // Changed by the other node after the batch has ended: a run still in use would answer 0 instead
  // of 7.
  other->files.nodes().own().channel = 7;
  other->files.nodes().WriteOwn();
  NodeRecord record;
  nodes.ReadNode(4, &record);
  EXPECT_EQ(record.channel, 7);
}

TEST_F(NodeFileTest, NodeActiveOnlyForOccupiedRecordsInRange) {
  auto node = OpenNode(2);
  NodeFile& nodes = node->files.nodes();
  // 0 is out of range for NodeActive, although ReadNode and WriteNode take it as node 1.
  EXPECT_FALSE(nodes.NodeActive(0));
  EXPECT_FALSE(nodes.NodeActive(1));  // Offline
  EXPECT_TRUE(nodes.NodeActive(2));
  EXPECT_FALSE(nodes.NodeActive(5));  // above NODEREC: no read past the end
}

TEST_F(NodeFileTest, FindNodeByNameIgnoresTheCaseOfPlainLettersOnly) {
  auto one = OpenNode(1, "Zed");
  auto two = OpenNode(2, "John Smith");
  auto four = OpenNode(4, "john SMITH");
  NodeFile& nodes = two->files.nodes();
  nodes.own().gender = 1;
  nodes.WriteOwn();

  struct Case {
    std::string name;
    int node;
  };
  const Case cases[] = {
      {"JOHN SMITH", 2},  // the lowest of two matches
      {"john smith", 2}, {"zED", 1},
      {"", 3},  // an empty name finds the first Offline record
      {"John Smit", 0},  {"John Smith ", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nodes.FindNodeByName(c.name), c.node) << "'" << c.name << "'";
  }
  nodes.FindNodeByName("JOHN SMITH");
  EXPECT_EQ(nodes.lookup_node(), 2);
  EXPECT_EQ(nodes.lookup_gender(), 1);

  // CP437 0x82 (e acute) in a name written by another node is read as
  // written and found byte for byte; its case is not changed.
  auto other = OpenNode(3, "Ren\x82");
  EXPECT_EQ(nodes.FindNodeByName("REN\x82"), 3);
  EXPECT_EQ(nodes.FindNodeByName("REN\x90"), 0);
  EXPECT_EQ(nodes.FindNodeByName("REN"), 0);
  EXPECT_EQ(nodes.NodeUserName(3), "Ren\x82");
  EXPECT_EQ(nodes.lookup_node(), 3);
}

// The messages of a node whose writer does not mark its record as one that
// rings bells come unannounced; only a record that claims a caller counts,
// and never the own one.
TEST_F(NodeFileTest, NodesWithoutBellsAreTheLiveOnesWithoutTheMark) {
  auto node = OpenNode(1);  // marked as ringing nothing itself
  NodeRecord damaged = OlderWritersRecord("Ann");
  damaged.state = 99;
  NodeRecord ringing = OlderWritersRecord("Ann");
  ringing.writerMarks = kWriterRingsBells;
  NodeRecord locking = OlderWritersRecord("Ann");
  locking.writerMarks = kWriterHoldsLock;
  NodeRecord first_visit = OlderWritersRecord("Ann");
  first_visit.set_session_state(SessionState::NewUserSetup);
  struct Case {
    const char* what;
    NodeRecord record;
    bool without_bells;
  };
  const Case cases[] = {
      {"blank", NodeRecord{}, false},
      {"an older writer's caller", OlderWritersRecord("Ann"), true},
      {"an older writer's first visit", first_visit, true},
      {"a writer that rings bells", ringing, false},
      {"a writer that holds its lock only", locking, true},
      {"a damaged state word", damaged, false},
  };
  for (const Case& c : cases) {
    SetStoredNode(4, c.record);
    EXPECT_EQ(node->files.nodes().AnyLiveNodeWithoutBells(), c.without_bells) << c.what;
  }
}

// Bells are named after the bytes of the name: "ANN" answers to a bell of
// its own.
TEST_F(NodeFileTest, ANameIsHeldElsewhereByAnotherLiveNodeOfThatVeryName) {
  auto one = OpenNode(1, "Ann");
  auto two = OpenNode(2, "Ann");
  auto three = OpenNode(3, "ANN");
  NodeFile& nodes = one->files.nodes();
  EXPECT_TRUE(nodes.NameHeldElsewhere("Ann"));
  EXPECT_TRUE(three->files.nodes().NameHeldElsewhere("Ann"));
  EXPECT_FALSE(three->files.nodes().NameHeldElsewhere("ANN"));
  EXPECT_FALSE(nodes.NameHeldElsewhere(""));
  two->Shutdown();
  EXPECT_FALSE(nodes.NameHeldElsewhere("Ann"));
  // A record left by a node that died holds nothing.
  OpenNode(4, "Ann").reset();
  ASSERT_EQ(StoredRecord(4).userName, "Ann");
  nodes.NewRound();
  EXPECT_FALSE(nodes.NameHeldElsewhere("Ann"));
}

TEST_F(NodeFileTest, NodeNumbersWithoutARecordAreRefusedBeforeAnythingIsWritten) {
  // With NODEREC 4, 0 lies below the range, 5 is the first number past it, and 256 is also above
  // the limit of 255.
  for (int number : {0, 5, 256}) {
    SCOPED_TRACE(number);
    FakePlatform host;
    host.files().AddDirectory("/msg");
    host.files().AddDirectory("/data");
    TestNode node(host, TestSettings(), TestDropFile(number));
    // The refusal comes before the shutdown handler is registered. A handler left in the chain
    // would run a release for a node that has no record.
    const std::size_t handlers = node.chain.size();
    const PendingError stop = node.Run([&] { node.files.nodes().Open(node.chain); });
    EXPECT_FALSE(stop.pending());  // a normal end
    EXPECT_EQ(stop.code, 0);
    EXPECT_EQ(node.chain.size(), handlers);
    EXPECT_FALSE(host.files().HasFile(kNodePath));
    const std::string text = "Node " + std::to_string(number) + " has no record in " + kNodePath +
                             ": nodes 1 to 4 are set up (NODEREC 4).";
    EXPECT_THAT(ScreenText(host), HasSubstr(text.substr(0, 40)));
    // The error log's extension is the refused number, NTRBERR.5 for node 5, and it has to hold
    // the sentence in full; on the screen only the first 40 characters are looked for.
    EXPECT_THAT(host.files().FileBytes("/data/NTRBERR." + std::to_string(number)), HasSubstr(text));
  }
}

TEST_F(NodeFileTest, NodesAbove250AreRefusedWhateverNodeRecSays) {
  // NODEREC 255 would give both numbers a record. They are refused because channels 251 to 255 are
  // the static rooms, so such a node could have no channel of its own number.
  for (int number : {251, 255}) {
    SCOPED_TRACE(number);
    FakePlatform host;
    host.files().AddDirectory("/msg");
    host.files().AddDirectory("/data");
    Settings settings = TestSettings();
    settings.nodeRecords = 255;
    settings.streamLength = 8;
    TestNode node(host, settings, TestDropFile(number));
    const PendingError stop = node.Run([&] { node.files.nodes().Open(node.chain); });
    EXPECT_FALSE(stop.pending());
    EXPECT_FALSE(host.files().HasFile(kNodePath));
    EXPECT_THAT(host.files().FileBytes("/data/NTRBERR." + std::to_string(number)),
                HasSubstr("Node " + std::to_string(number) + " has no record in " + kNodePath +
                          ": the chat serves nodes 1 to 250."));
  }
}

TEST_F(NodeFileTest, NodeInfoIsLookedForInLine33ThenLine34) {
  NodeInfoRecord bbs;
  bbs.bytes.fill(0xAA);
  // Three records, 0 to 2. Node 2's starts at 2 * 238 = 476 and gets a filler different from its
  // neighbours', so a write into the wrong record shows up.
  std::string file(3 * kNodeInfoRecordSize, '\x55');
  std::copy(bbs.bytes.begin(), bbs.bytes.end(), file.begin() + 2 * kNodeInfoRecordSize);
  host_.files().SetFile("/bbs/gen/NODEINFO.DAT", file);

  auto node = OpenNode(2);
  ASSERT_TRUE(node->files.nodes().node_info_open());
  const std::string after = host_.files().FileBytes("/bbs/gen/NODEINFO.DAT");
  std::string expected = file;
  // Start-up changes just bytes 12 and 13 of the own record, here 488 and 489. Comparing the whole
  // file proves that the BBS's other bytes are written back as read.
  expected[2 * kNodeInfoRecordSize + 12] = 3;
  expected[2 * kNodeInfoRecordSize + 13] = 6;
  EXPECT_EQ(after, expected);
  EXPECT_THAT(ScreenText(host_), HasSubstr("Opening /bbs/gen/NODEINFO.DAT"));

  // With a file in the line 33 directory too, that one is used.
  node.reset();
  host_.files().SetFile("/bbs/main/NODEINFO.DAT", file);
  // Node 2 can start again because the reset let its lock go; while the first node lived, this
  // open would be refused as a second process.
  auto again = OpenNode(2);
  EXPECT_EQ(host_.files().FileBytes("/bbs/main/NODEINFO.DAT"), expected);
}

TEST_F(NodeFileTest, WithoutNodeInfoTheSessionGoesOn) {
  auto node = OpenNode(2);
  NodeFile& nodes = node->files.nodes();
  EXPECT_FALSE(nodes.node_info_open());
  EXPECT_EQ(CountOf(Log(2), "File Not Found: /bbs/gen/NODEINFO.DAT"), 1);
  EXPECT_EQ(CountOf(Log(2), "File Not Found"), 1);
  NodeInfoRecord info;
  info.bytes.fill(7);
  nodes.ReadNodeInfo(1, &info);
  EXPECT_EQ(info.bytes, NodeInfoRecord{}.bytes);
  EXPECT_FALSE(nodes.MarkNodePaged(1));
}

TEST_F(NodeFileTest, NodeInfoThatStopsShortOfThisNodeIsLeftUntouched) {
  // Records 0 to 2 and half of 3: node 3's record is not complete.
  const std::string file(3 * kNodeInfoRecordSize + 100, '\x11');
  host_.files().SetFile("/bbs/gen/NODEINFO.DAT", file);
  auto node = OpenNode(3);
  NodeFile& nodes = node->files.nodes();
  // The file exists but is treated as absent: node 3's record would span bytes 714 to 951, and the
  // file ends after 814.
  EXPECT_FALSE(nodes.node_info_open());
  EXPECT_EQ(host_.files().FileBytes("/bbs/gen/NODEINFO.DAT"), file);
  EXPECT_EQ(CountOf(Log(3), "/bbs/gen/NODEINFO.DAT holds no record for node 3: left untouched."),
            1);
  // The session goes on as without the file.
  EXPECT_EQ(nodes.own().session_state(), SessionState::InChannel);
  EXPECT_FALSE(nodes.MarkNodePaged(2));
}

TEST_F(NodeFileTest, NodeInfoRecordsBeyondItsEndReadAsZerosAndAreNotWritten) {
  std::string file(3 * kNodeInfoRecordSize, '\0');
  file[2 * kNodeInfoRecordSize + 11] = 3;
  host_.files().SetFile("/bbs/gen/NODEINFO.DAT", file);
  auto node = OpenNode(2);
  NodeFile& nodes = node->files.nodes();
  ASSERT_TRUE(nodes.node_info_open());
  NodeInfoRecord info;
  info.bytes.fill(7);
  nodes.ReadNodeInfo(4, &info);
  EXPECT_EQ(info.bytes, NodeInfoRecord{}.bytes);
  // The missing record reads as zeros, so its BBS status is 0 and not the 3 a page requires.
  EXPECT_FALSE(nodes.MarkNodePaged(4));
  // Record 3 would begin at byte 714, exactly the file's end. Writing it would make the BBS's file
  // longer, so the size must stay the same.
  nodes.WriteNodeInfo(3, info);
  EXPECT_EQ(host_.files().FileBytes("/bbs/gen/NODEINFO.DAT").size(), 3 * kNodeInfoRecordSize);
}

TEST_F(NodeFileTest, MarkNodePagedOnlyOnAnIdlePageableNode) {
  struct Case {
    int node;
    std::uint8_t status;
    std::uint8_t activity;
    bool paged;
  };
  // Only idle (activity 0) and pageable (status 3) together allow a page. Nodes 0 and 5 do have
  // suitable records in this six-record file and are refused by their number, as NODEREC is 4.
  const Case cases[] = {
      {3, 3, 0, true}, {3, 3, 6, false}, {3, 2, 0, false}, {0, 3, 0, false}, {5, 3, 0, false},
  };
  for (const Case& c : cases) {
    // Packs the case into one number for the failure message: node 3, status 3, activity 6 gives
    // 336.
    SCOPED_TRACE(c.node * 100 + c.status * 10 + c.activity);
    std::string file(6 * kNodeInfoRecordSize, '\0');
    for (int n = 0; n < 6; ++n) {
      file[n * kNodeInfoRecordSize + 11] = static_cast<char>(c.status);
      file[n * kNodeInfoRecordSize + 13] = static_cast<char>(c.activity);
      file[n * kNodeInfoRecordSize + 142] = 0x0B;  // odd page flags
    }
    host_.files().SetFile("/bbs/main/NODEINFO.DAT", file);
    // The node of the previous pass was destroyed at the end of its block, which freed the lock;
    // otherwise this open would be refused.
    auto node = OpenNode(2);
    // Taken after the open, because start-up itself has already set two status bytes in node 2's
    // record.
    const std::string before = host_.files().FileBytes("/bbs/main/NODEINFO.DAT");
    EXPECT_EQ(node->files.nodes().MarkNodePaged(c.node), c.paged);
    NodeInfoRecord info;
    node->files.nodes().ReadNodeInfo(c.node, &info);
    if (c.paged) {
      EXPECT_EQ(info.door_status(), kNodeInfoPaged);
      EXPECT_EQ(info.paged_by(), 2);
      // The page clears bit 0 and keeps the others: 0x0B (1011) becomes 0x0A (1010).
      EXPECT_EQ(info.page_flags(), 0x0Au);
      EXPECT_EQ(info.caller_name(), "");
    } else {
      EXPECT_EQ(host_.files().FileBytes("/bbs/main/NODEINFO.DAT"), before);
    }
  }
}

TEST_F(NodeFileTest, HideNodeMarksTheRecordAndTheBbsStatus) {
  std::string file(4 * kNodeInfoRecordSize, '\x09');
  host_.files().SetFile("/bbs/main/NODEINFO.DAT", file);
  auto node = OpenNode(2);
  node->files.nodes().HideNode();
  EXPECT_EQ(StoredRecord(2).hidden, 1);
  const std::string after = host_.files().FileBytes("/bbs/main/NODEINFO.DAT");
  // Start-up had put 3 and 6 into these two bytes; HIDE replaces both with 1 and leaves the
  // remaining filler alone.
  file[2 * kNodeInfoRecordSize + 12] = 1;
  file[2 * kNodeInfoRecordSize + 13] = 1;
  EXPECT_EQ(after, file);
}

// A disk error elsewhere (the data directory read-only) must not leave the
// caller listed: the node file is tried all the same.
TEST_F(NodeFileTest, ShutdownBlanksTheOwnRecordWhateverErrorIsPending) {
  const PendingError stops[] = {
      {0, false, {}},      {253, true, {1, 2}}, {255, true, {1, 2}}, {2, true, {1, 2}},
      {100, true, {1, 2}}, {101, true, {1, 2}}, {150, true, {1, 2}}, {158, true, {1, 2}},
  };
  for (const PendingError& stop : stops) {
    SCOPED_TRACE(stop.code);
    // Each pass also relies on the shutdown before it: a lock still held for node 2 would get this
    // open refused.
    auto node = OpenNode(2);
    node->Shutdown(stop);
    EXPECT_EQ(StoredBytes(2), std::string(kNodeRecordSize, '\0'));
    EXPECT_EQ(CountOf(Log(2), "NodeData will NOT be wiped"), 0);
    EXPECT_EQ(host_.files().LocksHeld(kNodePath), 0);
  }
}

TEST_F(NodeFileTest, ANodeFileThatRefusesTheBlankAfterADiskErrorKeepsTheRecord) {
  auto node = OpenNode(2);
  // Armed only after the open, so the write that fails is the shutdown's blank and not the
  // starting record.
  host_.files().FailNextWrite(dos::kWriteProtected, kNodePath);
  node->Shutdown(PendingError{dos::kWriteProtected, true, {1, 2}});
  EXPECT_EQ(StoredRecord(2).userName, "John Smith");
  EXPECT_EQ(CountOf(Log(2), "NodeData will NOT be wiped"), 1);
  // The lock went with it: the other nodes see a ghost and clear it.
  EXPECT_EQ(host_.files().LocksHeld(kNodePath), 0);
}

TEST_F(NodeFileTest, ASecondProcessForARunningNodeIsRefusedAndTouchesNothing) {
  auto first = OpenNode(2);
  const std::string running = StoredBytes(2);
  auto second = MakeNode(2, "Other Caller");
  const PendingError stop = second->Run([&] { second->files.nodes().Open(second->chain); });
  EXPECT_FALSE(stop.pending());
  EXPECT_EQ(stop.code, 0);
  // The refused node goes through shutdown as well. It must leave the record alone, since blanking
  // it would take the first node's caller off the list.
  second->Shutdown(stop);
  EXPECT_EQ(StoredBytes(2), running);
  EXPECT_EQ(CountOf(ScreenText(host_), "Node 2 is in use"), 1);
  EXPECT_EQ(CountOf(ErrorLog(2), "Node 2 is in use"), 1);
  EXPECT_EQ(host_.files().LocksHeld(kNodePath), 1);  // the first node's
}

// A node that dies closes its file without the blank: the lock goes with
// the process, the record stays.
TEST_F(NodeFileTest, ANodeThatDiedReadsAsOfflineAndIsClearedOnce) {
  auto watcher = OpenNode(1, "Ann Watcher");
  auto other = OpenNode(3, "Cy Other");
  OpenNode(2, "Gus Ghost").reset();
  ASSERT_EQ(StoredRecord(2).userName, "Gus Ghost");

  NodeFile& nodes = watcher->files.nodes();
  NodeRecord seen;
  nodes.ReadNode(2, &seen);
  EXPECT_EQ(seen, NodeRecord{});
  EXPECT_FALSE(nodes.NodeActive(2));
  EXPECT_EQ(nodes.FindNodeByName("GUS GHOST"), 0);
  EXPECT_EQ(nodes.FindNodeByName("cy other"), 3);
  nodes.ReadStoredNode(2, &seen);
  EXPECT_EQ(seen.userName, "Gus Ghost");

  // Node 1 looks after node 2, the next record with a caller; node 3's
  // look ends at node 1, which is live.
  NodeRecord own;
  nodes.StartRound(&own);
  EXPECT_EQ(own.userName, "Ann Watcher");
  EXPECT_EQ(nodes.GhostsToClear(), std::vector<int>{2});
  other->files.nodes().NewRound();
  EXPECT_EQ(other->files.nodes().GhostsToClear(), std::vector<int>{});

  std::vector<std::string> departed;
  const auto depart = [&](int, const NodeRecord& was) {
    departed.push_back(was.userName);
    return true;
  };
  EXPECT_TRUE(nodes.ClearGhost(2, depart));
  EXPECT_FALSE(other->files.nodes().ClearGhost(2, depart));
  EXPECT_EQ(departed, std::vector<std::string>{"Gus Ghost"});
  EXPECT_EQ(StoredBytes(2), std::string(kNodeRecordSize, '\0'));
  EXPECT_EQ(CountOf(Log(1), "Node 2 held Gus Ghost with nobody running it"), 1);
  // A live node is never cleared.
  EXPECT_FALSE(nodes.ClearGhost(3, depart));
  EXPECT_EQ(StoredRecord(3).userName, "Cy Other");
}

// The one clearing that doors and the sysop's tool share: the post comes
// first and holds no lock; the blank lands only on the claim it was told
// for, under the clearer's byte; no way out leaves a lock behind.
TEST_F(NodeFileTest, AClaimIsToldBeforeItsBlankAndBlankedOnlyWhileItStands) {
  using Step = ClaimCleared::Step;
  NodeRecord claim;
  claim.userName = "Gus Ghost";
  claim.set_session_state(SessionState::InChannel);
  claim.enteredAt = TimeStamp{.day = 45000, .seconds = 100};
  NodeRecord newcomer = claim;
  newcomer.userName = "New Caller";
  newcomer.enteredAt.seconds += 60;
  struct Case {
    const char* what;
    bool told;
    bool other_clearer;
    bool new_caller;  // starts while the post is made
    bool fail_read;
    bool fail_write;
    Step step;
    int code;
    const char* stored;  // the name the record holds afterwards
  };
  const Case cases[] = {
      {"told and blanked", true, false, false, false, false, Step::kBlanked, dos::kOk, ""},
      {"not told", false, false, false, false, false, Step::kUntold, dos::kOk, "Gus Ghost"},
      {"another clearer", true, true, false, false, false, Step::kLocked, dos::kLockViolation,
       "Gus Ghost"},
      {"a new caller", true, false, true, false, false, Step::kClaimGone, dos::kOk, "New Caller"},
      {"unreadable", true, false, false, true, false, Step::kUnread, dos::kReadFault, "Gus Ghost"},
      {"unwritable", true, false, false, false, true, Step::kUnwritten, dos::kWriteFault,
       "Gus Ghost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.files().SetFile(kNodePath, std::string(3 * kNodeRecordSize, '\0'));
    StoreRecord(2, claim);
    std::unique_ptr<RandomFile> file;
    ASSERT_EQ(host_.files().OpenShared(kNodePath, false, &file), dos::kOk);
    std::unique_ptr<RandomFile> clearer;
    if (c.other_clearer) {
      clearer = HoldAsAClearer(2);
    }
    int tells = 0;
    const auto tell = [&] {
      ++tells;
      EXPECT_EQ(host_.files().LocksHeld(kNodePath), c.other_clearer ? 1 : 0);
      if (c.new_caller) {
        StoreRecord(2, newcomer);
      }
      if (c.fail_read) {
        host_.files().FailNextRead(dos::kReadFault, kNodePath);
      }
      if (c.fail_write) {
        host_.files().FailNextWrite(dos::kWriteFault, kNodePath);
      }
      return c.told;
    };
    const ClaimCleared cleared = ClearClaim(*file, 2, claim, tell);
    EXPECT_EQ(tells, 1);
    EXPECT_EQ(cleared.step, c.step);
    EXPECT_EQ(cleared.code, c.code);
    EXPECT_EQ(StoredRecord(2).userName, c.stored);
    if (c.step == Step::kBlanked) {
      EXPECT_EQ(StoredBytes(2), std::string(kNodeRecordSize, '\0'));
    }
    EXPECT_EQ(host_.files().LocksHeld(kNodePath), c.other_clearer ? 1 : 0);
  }
}

TEST_F(NodeFileTest, ANewCallerOnADeadNodesNumberIsSeenAtOnce) {
  auto watcher = OpenNode(1, "Ann Watcher");
  OpenNode(2, "Gus Ghost").reset();
  NodeRecord seen;
  watcher->files.nodes().ReadNode(2, &seen);
  ASSERT_EQ(seen, NodeRecord{});
  host_.clock().Advance(1000);
  auto again = OpenNode(2, "New Caller");
  // Within the same round: the claim is a new one, so it is asked again.
  watcher->files.nodes().ReadNode(2, &seen);
  EXPECT_EQ(seen.userName, "New Caller");
  EXPECT_FALSE(watcher->files.nodes().ClearGhost(2, kToldAlways));
}

TEST_F(NodeFileTest, ShutdownOfAClosedNodeFileSaysSo) {
  // The shutdown handler is registered before the file is opened, so it runs even though this open
  // fails, and then finds no file to blank the record in.
  host_.files().FailNextOpen(dos::kAccessDenied, kNodePath);
  auto node = MakeNode(2);
  const PendingError stop = node->Run([&] { node->files.nodes().Open(node->chain); });
  EXPECT_EQ(stop.code, dos::kAccessDenied);
  node->Shutdown(stop);
  EXPECT_EQ(CountOf(Log(2), "Disk Error Detected: NodeData will NOT be wiped!"), 1);
  EXPECT_EQ(CountOf(ErrorLog(2), "Error Type 5 at: "), 1);
}

}  // namespace
}  // namespace nb

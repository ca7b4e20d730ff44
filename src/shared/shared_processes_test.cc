// The shared files under real concurrency: several processes on one
// directory, as nodes on one BBS are.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/host/posix_platform.h"
#include "platform/testing/forwarding_platform.h"
#include "shared/record_bytes.h"
#include "shared/shared_testing.h"
#include "util/temp_dir_testing.h"
#include "util/text.h"

namespace nb {
namespace {

namespace fs = std::filesystem;
using test::RealFilesPlatform;
using test::TestDropFile;
using test::TestNode;
using test::TestSettings;
using Clock = std::chrono::steady_clock;

// Writers take node numbers 1 to 16 and readers 17 to 20, so these counts must stay within the
// fixture's nodeRecords of 32.
constexpr int kWriters = 16;
constexpr int kReaders = 4;
constexpr int kMessagesEach = 1500;
// 16 × 1500 = 24000 messages, which must stay below the msgRecords set in RunWritersAndReaders so
// that no slot is used twice.
constexpr int kMessages = kWriters * kMessagesEach;

// Files whose locks do nothing, to show what the append lock prevents.
class WithoutLocks : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

 protected:
  std::unique_ptr<RandomFile> WrapFile(const std::string&,
                                       std::unique_ptr<RandomFile> file) override {
    return std::make_unique<Unlocked>(std::move(file));
  }

 private:
  class Unlocked : public ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    // Answers 0 without passing the call on, so the caller carries on as if it held the lock.
    int Lock(std::uint64_t, std::uint64_t) override { return 0; }
    int Unlock(std::uint64_t, std::uint64_t) override { return 0; }
  };
};

// Runs fn in a child process, which exits with fn's result.
pid_t Spawn(const std::function<int()>& fn) {
  // The child works on a copy of the parent's memory. What fn captures by reference can be read
  // there, but changes never reach the parent; results come back through the exit status or a
  // file.
  const pid_t pid = fork();
  if (pid == 0) {
    // Stays 2 when fn throws, so tests that return codes of their own must avoid 2.
    int rc = 2;
    try {
      rc = fn();
    } catch (...) {
    }
    // _exit skips static destructors, exit handlers and stdio flushing, and the parent's stack
    // frames are never unwound here. The child therefore runs no TearDown, which would delete the
    // directory under the others.
    _exit(rc);
  }
  return pid;
}

// Waits for the child; false when it has not ended within the time, in
// which case it is killed.
bool Reap(pid_t pid, std::chrono::milliseconds limit, int* status) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // WNOHANG makes waitpid return 0 at once while the child still runs, so the deadline keeps
    // being checked.
    if (waitpid(pid, status, WNOHANG) == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie stays behind; status then shows a signal, not an
  // exit.
  waitpid(pid, status, 0);
  return false;
}

// All children open their files, say so, and wait for the word to go.
class StartGate {
 public:
  // The gate must be built before the children are spawned, since they reach the pipes only
  // through descriptors inherited at the fork.
  StartGate() {
    EXPECT_EQ(pipe(ready_), 0);
    EXPECT_EQ(pipe(go_), 0);
  }
  ~StartGate() {
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) {
      close(fd);
    }
  }
  // In a child.
  void Ready() {
    char byte = 1;
    (void)!write(ready_[1], &byte, 1);
  }
  // Call this after the child's slow set-up, so that only the work to be raced lies behind the
  // gate.
  void ReadyAndWait() {
    Ready();
    char byte;
    (void)!read(go_[0], &byte, 1);
  }
  // In the parent.
  void WaitForReady(int children) {
    char byte;
    for (int i = 0; i < children; ++i) {
      (void)!read(ready_[0], &byte, 1);
    }
  }
  void OpenFor(int children) {
    WaitForReady(children);
    char byte = 1;
    // Each waiting child reads a single byte, so one byte is needed for each of them.
    for (int i = 0; i < children; ++i) {
      (void)!write(go_[1], &byte, 1);
    }
  }

 private:
  int ready_[2];
  int go_[2];
};

class SharedProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "msg");
    fs::create_directories(root_ / "data");
    settings_ = TestSettings();
    settings_.msgPath = (root_ / "msg").string() + "/";
    settings_.dataPath = (root_ / "data").string() + "/";
    settings_.nodeRecords = 32;
  }

  std::string RingPath() const { return settings_.msgPath + "NTRBMSGS.DTA"; }
  // Takes no lock, so call it only once the writers have ended; otherwise it could catch a
  // half-written slot.
  std::string ReadRing() const {
    std::ifstream in(RingPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Slot n starts at n × kMessageRecordSize. Slot 0 is the header, so messages start at slot 1.
  // The ring must be long enough to hold the slot, as nothing here checks it.
  static MessageRecord SlotOf(const std::string& ring, int slot) {
    MessageBytes bytes;
    std::copy_n(ring.begin() + slot * kMessageRecordSize, kMessageRecordSize, bytes.begin());
    return DecodeMessageRecord(bytes);
  }
  // The header's first long is the slot the next append will fill.
  static std::int32_t NextSlotOf(const std::string& ring) {
    return static_cast<std::int32_t>(
        record::GetLong(std::span(reinterpret_cast<const std::uint8_t*>(ring.data()), 4), 0));
  }

  // Opens (creating) the message ring in this process, as a node would.
  void CreateRing() {
    RealFilesPlatform host;
    TestNode node(host, settings_, TestDropFile(32));
    ASSERT_FALSE(node.Run([&] { node.files.messages().Open(node.chain); }).pending());
  }

  struct RingRun {
    std::int32_t next_slot = 0;
    int distinct = 0;    // different messages found in the ring
    int duplicates = 0;  // messages found in more than one slot
    // Messages standing in a later slot than one of the same writer with an equal or higher
    // number.
    int out_of_order = 0;
    std::vector<std::string> reader_reports;  // "count errors" per reader
  };
  // With lock false only the writers lose their locks; the readers use the real files either way.
  RingRun RunWritersAndReaders(bool lock);

  test::TempDir root_{"nbshared"};
  Settings settings_;
};

SharedProcessesTest::RingRun SharedProcessesTest::RunWritersAndReaders(bool lock) {
  // More than the 24000 messages posted, so the ring never wraps and every message can still be
  // found afterwards.
  settings_.msgRecords = 30000;
  CreateRing();
  // A file serves as the signal because the processes share no memory.
  const fs::path done = root_ / "writers-done";
  StartGate gate;
  std::vector<pid_t> writers;
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(Spawn([&, r] {
      RealFilesPlatform host;
      TestNode node(host, settings_, TestDropFile(kWriters + 1 + r));
      MessageFile& ring = node.files.messages();
      ring.Open(node.chain);
      gate.ReadyAndWait();
      // Starting at -1 makes 0 the first number expected from each writer.
      std::vector<int> last(kWriters, -1);
      int count = 0;
      int errors = 0;
      // Lets a reader that will never see the full count still end and report.
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      while (count < kMessages && Clock::now() < deadline) {
        if (!ring.MessageWaiting()) {
          // The second look is needed: a last message may arrive between the first look and the
          // marker's appearance. The marker is written after all writers have ended, so an empty
          // answer after it is final.
          if (fs::exists(done) && !ring.MessageWaiting()) {
            break;
          }
          std::this_thread::yield();
          continue;
        }
        ring.ReadNextMessage();
        const std::string& from = ring.buffer().fromName;
        // "W12" gives writer 12; a name too short to hold a number gives -1 and is counted as an
        // error.
        const int writer = from.size() > 1 ? TextNumber(from.substr(1)) : -1;
        const int seq = TextNumber(ring.buffer().text);
        // A gap, a repeat and a swap all fail this test.
        if (writer < 0 || writer >= kWriters || seq != last[writer] + 1) {
          ++errors;
        }
        // Follows whatever arrived, so one gap counts once: after 4, a 6 is an error, but the 7
        // after it is not.
        if (writer >= 0 && writer < kWriters) {
          last[writer] = seq;
        }
        ++count;
      }
      // The temporary stream is closed at the end of this statement, so the report is on disk
      // before _exit.
      std::ofstream(root_ / ("reader-" + std::to_string(r))) << count << " " << errors;
      return count == kMessages && errors == 0 ? 0 : 1;
    }));
  }
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(Spawn([&, w] {
      RealFilesPlatform real;
      WithoutLocks unlocked(real);
      Platform& host = lock ? static_cast<Platform&>(real) : unlocked;
      TestNode node(host, settings_, TestDropFile(w + 1));
      MessageFile& ring = node.files.messages();
      ring.Open(node.chain);
      gate.ReadyAndWait();
      for (int seq = 0; seq < kMessagesEach; ++seq) {
        // Name and text carry the writer and its sequence number, which the readers and the final
        // scan parse back.
        ring.PostMessage(MsgSay, "W" + std::to_string(w), "", 0, 0, std::to_string(seq));
      }
      // As a node ends: what the others' locks held back goes out.
      node.Shutdown();
      return 0;
    }));
  }
  // Waits for the readers as well, so their rings are open before the first message is posted.
  gate.OpenFor(kReaders + kWriters);
  for (pid_t pid : writers) {
    int status = 0;
    EXPECT_TRUE(Reap(pid, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Must come after every writer has been reaped, since readers take it to mean that no more
  // messages will follow.
  std::ofstream(done) << "done";
  RingRun run;
  for (int r = 0; r < kReaders; ++r) {
    int status = 0;
    EXPECT_TRUE(Reap(readers[r], std::chrono::seconds(60), &status));
    // The exit code is not checked, because without the lock readers may rightly come up short;
    // the report tells the caller what they saw.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    std::ifstream in(root_ / ("reader-" + std::to_string(r)));
    std::string report;
    std::getline(in, report);
    run.reader_reports.push_back(report);
  }

  const std::string ring = ReadRing();
  run.next_slot = NextSlotOf(ring);
  std::map<std::pair<int, int>, int> seen;
  std::vector<int> last(kWriters, -1);
  for (int slot = 1; slot <= kMessages; ++slot) {
    const MessageRecord message = SlotOf(ring, slot);
    // A slot without a message is passed over, so a lost message shows up as a lower distinct
    // count.
    if (message.type != MsgSay) {
      continue;
    }
    const int writer = TextNumber(message.fromName.substr(1));
    const int seq = TextNumber(message.text);
    // Counts a message once however many extra copies it has: three copies still add 1.
    if (++seen[{writer, seq}] == 2) {
      ++run.duplicates;
    }
    if (seq <= last[writer]) {
      ++run.out_of_order;
    }
    // Keeps the highest number so far, so 3, 5, 4 counts one message out of order. A second copy
    // counts here too.
    last[writer] = std::max(last[writer], seq);
  }
  run.distinct = static_cast<int>(seen.size());
  return run;
}

TEST_F(SharedProcessesTest, ConcurrentAppendsLoseNothingAndReadersSeeEachOnceInOrder) {
  const RingRun run = RunWritersAndReaders(true);
  // Slots 1 to 24000 are filled, leaving 24001 as the next.
  EXPECT_EQ(run.next_slot, kMessages + 1);
  EXPECT_EQ(run.distinct, kMessages);
  EXPECT_EQ(run.duplicates, 0);
  EXPECT_EQ(run.out_of_order, 0);
  for (const std::string& report : run.reader_reports) {
    EXPECT_EQ(report, std::to_string(kMessages) + " 0");
  }
}

// Shows what the lock prevents; run by hand with
// --gtest_also_run_disabled_tests. It reports rather than asserts, since
// how much is lost depends on the machine.
TEST_F(SharedProcessesTest, DISABLED_WithoutTheLockAppendsAreLost) {
  const RingRun run = RunWritersAndReaders(false);
  std::printf(
      "without the lock: nextSlot %d, %d of %d messages in the ring, %d lost, "
      "%d duplicated; readers (count errors):",
      run.next_slot, run.distinct, kMessages, kMessages - run.distinct, run.duplicates);
  for (const std::string& report : run.reader_reports) {
    std::printf(" [%s]", report.c_str());
  }
  std::printf("\n");
  EXPECT_LT(run.distinct, kMessages);
}

TEST_F(SharedProcessesTest, WriterKilledMidAppendLeavesTheRingUsable) {
  settings_.msgRecords = 500;  // small, so the killed writer wraps it often
  CreateRing();
  StartGate gate;
  // The victim posts normally first, then performs an append by hand so that it can stop at a
  // known point.
  const pid_t victim = Spawn([&] {
    RealFilesPlatform host;
    TestNode node(host, settings_, TestDropFile(1));
    MessageFile& ring = node.files.messages();
    ring.Open(node.chain);
    // 500 records leave 499 message slots, so number s lands in slot s % 499 + 1. Number 998 is
    // back in slot 1 and 999 in slot 2.
    for (int seq = 0; seq < 1000; ++seq) {  // the ring wraps twice
      ring.PostMessage(MsgSay, "K", "", 0, 0, std::to_string(seq));
    }
    // The next append dies half way: the lock taken, half a slot written,
    // the header not yet advanced.
    std::unique_ptr<RandomFile> file;
    CheckIo(host.files().OpenShared(RingPath(), false, &file));
    CheckIo(file->Lock(kAppendLockOffset, kAppendLockLength));
    MessageBytes header;
    CheckIo(file->ReadAt(0, header.data(), header.size()));
    const std::string half(kMessageRecordSize / 2, 'G');
    CheckIo(
        file->WriteAt(record::GetLong(header, 0) * kMessageRecordSize, half.data(), half.size()));
    // Tells the parent that the lock is held and the half slot written; a kill before this would
    // test nothing.
    gate.Ready();
    // The process must stay alive holding the lock; pause returns after a handled signal, hence
    // the loop.
    for (;;) {
      pause();
    }
    return 0;
  });
  gate.WaitForReady(1);
  // SIGKILL cannot be caught, so no unlock or clean-up code runs in the victim.
  kill(victim, SIGKILL);
  int status = 0;
  waitpid(victim, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Every slot but the one being written holds a whole message of the
  // killed writer; the half-written one is not yet part of the ring.
  const std::string ring = ReadRing();
  const std::int32_t next_slot = NextSlotOf(ring);
  // 1000 % 499 is 2, so the next slot is 3.
  ASSERT_EQ(next_slot, 1000 % 499 + 1);
  for (int slot = 1; slot < 500; ++slot) {
    if (slot == next_slot) {
      continue;
    }
    const MessageRecord message = SlotOf(ring, slot);
    EXPECT_EQ(message.fromName, "K") << slot;
    // The text must survive the trip to a number and back unchanged, which a torn or mixed text
    // would not.
    EXPECT_EQ(NumberText(TextNumber(message.text)), message.text) << slot;
  }

  // A reader here, and another node appending: the lock died with its
  // holder, so the append does not block.
  RealFilesPlatform host;
  // Opened before the appender starts, so the appender's message is the only new one for this
  // reader.
  TestNode reader(host, settings_, TestDropFile(3));
  ASSERT_FALSE(reader.Run([&] { reader.files.messages().Open(reader.chain); }).pending());
  const pid_t appender = Spawn([&] {
    RealFilesPlatform child_host;
    TestNode node(child_host, settings_, TestDropFile(2));
    node.files.messages().Open(node.chain);
    node.files.messages().PostMessage(MsgSay, "After", "", 0, 0, "still here");
    return 0;
  });
  // The time limit turns an append stuck on the lock into a failure instead of a hang.
  ASSERT_TRUE(Reap(appender, std::chrono::seconds(10), &status)) << "the lock was not released";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  MessageFile& messages = reader.files.messages();
  ASSERT_TRUE(messages.MessageWaiting());
  messages.ReadNextMessage();
  EXPECT_EQ(messages.last_read(), next_slot);  // the half-written slot, now whole
  EXPECT_EQ(messages.buffer().fromName, "After");
  EXPECT_EQ(messages.buffer().text, "still here");
  EXPECT_FALSE(messages.MessageWaiting());
}

TEST_F(SharedProcessesTest, AnotherNodesAppendEndsTheIdleWait) {
  CreateRing();
  RealFilesPlatform host;
  TestNode reader(host, settings_, TestDropFile(3));
  ASSERT_FALSE(reader.Run([&] { reader.files.messages().Open(reader.chain); }).pending());
  MessageFile& messages = reader.files.messages();
  ASSERT_FALSE(messages.MessageWaiting());
  // RealFilesPlatform's WatchDirectory and WaitForEvent do nothing, so a real platform does the
  // waiting.
  std::unique_ptr<Platform> real = MakePosixPlatform();
  // The watch is set before the appender exists, so its change cannot slip by unnoticed.
  real->WatchDirectory(messages.directory());

  const pid_t appender = Spawn([&] {
    RealFilesPlatform child_host;
    TestNode node(child_host, settings_, TestDropFile(2));
    node.files.messages().Open(node.chain);
    node.files.messages().PostMessage(MsgSay, "Other", "", 0, 0, "wake up");
    return 0;
  });
  const auto start = Clock::now();
  // Looks at the ring again after each wake-up, since an event need not mean that a message has
  // arrived.
  while (!messages.MessageWaiting() && Clock::now() - start < std::chrono::seconds(20)) {
    real->WaitForEvent(20000);
  }
  // Taken before Reap, so the time the child needs to end is not counted.
  const auto waited = Clock::now() - start;
  int status = 0;
  ASSERT_TRUE(Reap(appender, std::chrono::seconds(10), &status));
  EXPECT_TRUE(messages.MessageWaiting());
  // Far below the 20-second wait: the change itself ended it.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(SharedProcessesTest, ConcurrentFirstVisitsGetRecordsOfTheirOwn) {
  constexpr int kNodes = 8;
  constexpr int kAddsEach = 40;
  {
    // One earlier session lays out every file.
    RealFilesPlatform host;
    TestNode node(host, settings_, TestDropFile(kNodes + 1, "Early Bird"));
    ASSERT_FALSE(node.Start().pending());
    node.Shutdown();
  }
  StartGate gate;
  std::vector<pid_t> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.push_back(Spawn([&, n] {
      RealFilesPlatform host;
      TestNode node(host, settings_, TestDropFile(n, "Caller " + std::to_string(n)));
      // The gate stands before Start because the start-up of a new caller is itself part of the
      // race.
      gate.ReadyAndWait();
      if (node.Start().pending()) {
        return 1;
      }
      for (int i = 0; i < kAddsEach; ++i) {
        UserRecord user;
        // Names such as "U3-17" are unique across nodes, so the set of names can reveal a lost
        // record.
        user.realName = "U" + std::to_string(n) + "-" + std::to_string(i);
        user.handle = user.realName;
        node.files.users().AddUser(user);
      }
      node.Shutdown();
      // 3 marks a caller not taken for a first visit, apart from 1 for a stopped start and 2 for
      // an exception.
      return node.files.users().first_visit() ? 0 : 3;
    }));
  }
  gate.OpenFor(kNodes);
  for (pid_t pid : nodes) {
    int status = 0;
    EXPECT_TRUE(Reap(pid, std::chrono::seconds(30), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::ifstream index_in(settings_.dataPath + "NTRBUSER.IDX", std::ios::binary);
  const std::string index(std::istreambuf_iterator<char>(index_in), {});
  std::ifstream data_in(settings_.dataPath + "NTRBUSER.DTA", std::ios::binary);
  const std::string data(std::istreambuf_iterator<char>(data_in), {});
  // The early caller plus 8 nodes with one caller and 40 added users each: 1 + 8 × 41 = 329.
  const std::size_t users = 1 + kNodes * (1 + kAddsEach);
  // Two adds landing on the same record would leave a file short.
  ASSERT_EQ(index.size(), users * kUserIndexRecordSize);
  ASSERT_EQ(data.size(), users * kUserRecordSize);
  std::set<std::int32_t> numbers;
  std::set<std::string> names;
  for (std::size_t i = 0; i < users; ++i) {
    UserIndexBytes raw_index;
    std::copy_n(index.begin() + i * kUserIndexRecordSize, kUserIndexRecordSize, raw_index.begin());
    const UserIndexRecord entry = DecodeUserIndexRecord(raw_index);
    numbers.insert(entry.recordNumber);
    names.insert(entry.realName);
    // These must stop the test, as the number is used below as an offset into data.
    ASSERT_GE(entry.recordNumber, 0);
    ASSERT_LT(static_cast<std::size_t>(entry.recordNumber), users);
    UserBytes raw_user;
    std::copy_n(data.begin() + entry.recordNumber * kUserRecordSize, kUserRecordSize,
                raw_user.begin());
    // Index and data may be in different orders; recordNumber ties an entry to its user.
    EXPECT_EQ(DecodeUserRecord(raw_user).realName, entry.realName);
  }
  // 329 different numbers, each from 0 to 328, mean that every data record has exactly one index
  // entry.
  EXPECT_EQ(numbers.size(), users);
  EXPECT_EQ(names.size(), users);
}

// Two first visits choosing the same new handle at the same moment, many
// times over: each time exactly one of them gets it.
TEST_F(SharedProcessesTest, OneNewHandleGoesToExactlyOneOfTwoRacingCallers) {
  constexpr int kRounds = 20;
  // Kept apart from 1 for a stopped start and 2 for an exception, so neither passes for a result.
  constexpr int kClaimed = 0, kRefused = 4;
  {
    RealFilesPlatform host;
    TestNode node(host, settings_, TestDropFile(3, "Early Bird"));
    ASSERT_FALSE(node.Start().pending());
    node.Shutdown();
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string handle = "Same Handle" + std::to_string(round);
    StartGate gate;
    std::vector<pid_t> nodes;
    for (int n = 1; n <= 2; ++n) {
      nodes.push_back(Spawn([&, n] {
        RealFilesPlatform host;
        // Gives Racer 1 and 2 in round 0, 3 and 4 in round 1, up to 40, so each racer is a new
        // caller.
        TestNode node(host, settings_, TestDropFile(n, "Racer " + std::to_string(round * 2 + n)));
        if (node.Start().pending()) {
          return 1;
        }
        // Here Start comes before the gate, so that the two claims alone are raced.
        gate.ReadyAndWait();
        const bool claimed = node.files.users().ClaimHandle(handle);
        if (claimed) {
          node.files.users().caller().handle = handle;
        }
        node.Shutdown();
        return claimed ? kClaimed : kRefused;
      }));
    }
    gate.OpenFor(2);
    std::vector<int> results;
    for (pid_t pid : nodes) {
      int status = 0;
      EXPECT_TRUE(Reap(pid, std::chrono::seconds(30), &status));
      // -1 stands for a child that was killed and matches neither expected code.
      results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    // Either node may win, so the results are sorted: one winner gives 0, 4, while two winners
    // would give 0, 0.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{kClaimed, kRefused}));
  }
  // And the index holds each handle once.
  std::ifstream index_in(settings_.dataPath + "NTRBUSER.IDX", std::ios::binary);
  const std::string index(std::istreambuf_iterator<char>(index_in), {});
  std::map<std::string, int> holders;
  // The bound leaves out an incomplete record at the end.
  for (std::size_t at = 0; at + kUserIndexRecordSize <= index.size(); at += kUserIndexRecordSize) {
    UserIndexBytes raw;
    std::copy_n(index.begin() + static_cast<std::ptrdiff_t>(at), kUserIndexRecordSize, raw.begin());
    ++holders[DecodeUserIndexRecord(raw).handle];
  }
  for (int round = 0; round < kRounds; ++round) {
    // A handle that is missing from the index reads as 0 here, so loss fails as well as
    // duplication.
    EXPECT_EQ(holders["Same Handle" + std::to_string(round)], 1) << round;
  }
}

}  // namespace
}  // namespace nb

#include "shared/message_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/testing/forwarding_platform.h"
#include "shared/message_bells.h"
#include "shared/record_bytes.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

// The shared-files fixture's vocabulary.
using namespace test;
using Kind = FakeFileSystem::Access::Kind;

TEST(MessageRingTest, SlotArithmeticAtTheEdges) {
  const MessageRing ring{10};  // slots 1..9
  // Slot 0 is the header, but 0 is also the read pointer of a node that has just created the ring;
  // its successor must be the first slot.
  EXPECT_EQ(ring.Successor(0), 1);
  EXPECT_EQ(ring.Successor(8), 9);
  EXPECT_EQ(ring.Successor(9), 1);
  EXPECT_EQ(ring.Predecessor(1), 9);
  EXPECT_EQ(ring.Predecessor(2), 1);
  // A next slot of 0 gives 0 - 1 = -1, which is not above 0 and so wraps to 9, the same answer as
  // for 1.
  EXPECT_EQ(ring.Predecessor(0), 9);

  struct Case {
    // The pair compared is the header's next slot and the node's own read pointer. Equal positions
    // mean nothing unread, so a reader a full lap behind looks the same as one that is up to date.
    int next_slot;
    int last_read;
    bool waiting;
  };
  const Case cases[] = {
      {1, 0, false},                 // a new file
      {2, 0, true},                  // the first message, slot 1
      {2, 1, false}, {1, 9, false},  // wrapped, all read
      {1, 8, true},                  // slot 9 unread
      {5, 9, true},                  // wrapped, 1..4 unread
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ring.Waiting(c.next_slot, c.last_read), c.waiting)
        << c.next_slot << " " << c.last_read;
  }
  // 10 is the nearest value out of range: the last slot is records - 1 = 9, and a write at record
  // 10 would start just past the end of the file.
  for (int damaged : {0, -5, 10, 1000000}) {
    EXPECT_EQ(ring.ValidSlot(damaged), 1) << damaged;
  }
  EXPECT_EQ(ring.ValidSlot(9), 9);
}

class MessageFileTest : public test::SharedFilesFixture {
 protected:
  std::unique_ptr<TestNode> OpenNode(int node) {
    return NodeWith(node, [](TestNode& n) { n.files.messages().Open(n.chain); });
  }
  std::int32_t StoredNextSlot() {
    const std::string bytes = host_.files().FileBytes(kRingPath);
    return static_cast<std::int32_t>(
        record::GetLong(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 4), 0));
  }
  void SetNextSlot(std::int32_t slot) {
    std::string bytes = host_.files().FileBytes(kRingPath);
    record::PutLong(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), 4), 0,
                    static_cast<std::uint32_t>(slot));
    host_.files().SetFile(kRingPath, bytes);
  }
  static void Say(MessageFile& ring, const std::string& text) {
    ring.PostMessage(MsgSay, "John", "", 0, 1, text);
  }
  // A message posted as by a writer that rings no bell.
  void PostUnrung(MessageFile& ring, std::uint16_t channel, const std::string& text) {
    ring.PostMessage(MsgSay, "Bob", "", channel, 0, text);
    host_.bells().rung_since_taken = false;
  }
};

TEST_F(MessageFileTest, NewRingWaitsForItsFirstMessage) {
  auto node = OpenNode(1);
  MessageFile& ring = node->files.messages();
  // The full size is written at creation: one header record and nine slots of zeros, so later
  // appends never have to extend the file.
  EXPECT_EQ(host_.files().FileBytes(kRingPath).size(), 10 * kMessageRecordSize);
  EXPECT_EQ(StoredNextSlot(), 1);
  EXPECT_THAT(ScreenText(host_), HasSubstr(std::string("CREATING ") + kRingPath));
  // The creating node starts at 0, not at 9 as a node opening an existing ring would, because no
  // slot has been written yet.
  EXPECT_EQ(ring.last_read(), 0);
  EXPECT_FALSE(ring.MessageWaiting());
  // Bells wake the node, not the ring's own changes.
  EXPECT_TRUE(host_.watched_directories().empty());

  // A node reads its own messages back from the ring like anybody else's; nothing in the append
  // moves its read pointer.
  Say(ring, "hello");
  EXPECT_EQ(StoredSlot(1).text, "hello");
  EXPECT_EQ(StoredNextSlot(), 2);
  ASSERT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().text, "hello");
  EXPECT_EQ(ring.buffer().type, MsgSay);
  EXPECT_EQ(ring.last_read(), 1);
  EXPECT_FALSE(ring.MessageWaiting());
  // With nothing waiting the buffer is cleared, so a caller that does not ask first sees a type 0
  // record and not "hello" a second time.
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer(), MessageRecord{});
}

TEST_F(MessageFileTest, RingWrapsAfterTheLastSlot) {
  auto writer = OpenNode(1);
  // This node finds the ring already made, so its pointer becomes the slot before nextSlot: for 1
  // that is 9. Slot 9 is still empty, but its successor is slot 1, where the first message will
  // land.
  auto reader = OpenNode(2);
  MessageFile& ring = writer->files.messages();
  MessageFile& other = reader->files.messages();
  EXPECT_EQ(other.last_read(), 9);  // started while nextSlot was 1
  // Reading after each post keeps the reader level with the writer, so it never falls a lap behind
  // while the ring goes round.
  for (int i = 1; i <= 9; ++i) {
    Say(ring, "m" + std::to_string(i));
    other.ReadNextMessage();
    EXPECT_EQ(other.buffer().text, "m" + std::to_string(i));
  }
  EXPECT_EQ(StoredNextSlot(), 1);
  EXPECT_EQ(StoredSlot(9).text, "m9");
  EXPECT_EQ(other.last_read(), 9);
  EXPECT_FALSE(other.MessageWaiting());

  // Slot 1 is written over here. The reader stands at 9 with nextSlot 2, and the successor of 9
  // leads it to the new message in slot 1.
  Say(ring, "m10");
  EXPECT_EQ(StoredSlot(1).text, "m10");
  EXPECT_EQ(StoredNextSlot(), 2);
  other.ReadNextMessage();
  EXPECT_EQ(other.buffer().text, "m10");
}

// The last lines come from one pass back from the newest slot: never past
// the start of a fresh ring or the oldest slot of a full one, never a slot
// written over meanwhile, and those not read yet are told apart once.
TEST_F(MessageFileTest, RecentMessagesAreTheLastOnesTheRingHoldsInOrder) {
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  MessageFile& ring = writer->files.messages();
  MessageFile& other = reader->files.messages();
  const auto texts = [](const std::vector<MessageRecord>& messages) {
    std::string joined;
    for (const MessageRecord& m : messages) {
      joined += m.text + " ";
    }
    return joined;
  };
  const auto all = [](const MessageRecord&) { return true; };
  // The pass begins at slot 9, finds type 0 there and stops at once.
  EXPECT_TRUE(other.RecentMessages(5, all).empty());
  for (int i = 1; i <= 3; ++i) {
    Say(ring, "m" + std::to_string(i));
  }
  ring.PostMessage(MsgPage, "John", "Ann", 0, 1, "page");
  // The four messages lie in slots 1 to 4. Going back from 4, the pass reaches 1, wraps to 9 and
  // ends at its type 0, which is why a limit of 5 yields four.
  EXPECT_EQ(texts(other.RecentMessages(5, all)), "m1 m2 m3 page ");
  EXPECT_EQ(texts(other.RecentMessages(2, all)), "m3 page ");
  EXPECT_EQ(texts(other.RecentMessages(0, all)), "");
  const auto said = [](const MessageRecord& m) { return m.type == MsgSay; };
  // The limit counts messages the filter takes, not slots visited: the page in slot 4 is passed
  // over and the two before it are returned.
  EXPECT_EQ(texts(other.RecentMessages(2, said)), "m2 m3 ");

  // Full and wrapped: the oldest slot, next to be written over, is left out.
  while (other.MessageWaiting()) {
    other.ReadNextMessage();
  }
  // The five go to slots 5 to 9 and nextSlot returns to 1. The reader's pointer stays at 4, which
  // matters for the shown-ahead check below.
  for (int i = 4; i <= 8; ++i) {
    Say(ring, "m" + std::to_string(i));
  }
  // Slot 1 still holds m1, but it is the one nextSlot names, so the pass stops before it. The page
  // in slot 4 is dropped by the filter.
  EXPECT_EQ(texts(other.RecentMessages(20, said)), "m2 m3 m4 m5 m6 m7 m8 ");

  // The reader has not read the last five: those shown come once more
  // through the ring and are told as shown; the one the limit left out is
  // not.
  EXPECT_EQ(texts(other.RecentMessages(4, said)), "m5 m6 m7 m8 ");
  std::string told;
  while (other.MessageWaiting()) {
    other.ReadNextMessage();
    // TakeShownAhead looks up the slot just read, so it has to follow ReadNextMessage. Slots 6 to
    // 9 were returned above; slot 5, with m4, was not.
    if (!other.TakeShownAhead()) {
      told += other.buffer().text + " ";
    }
  }
  EXPECT_EQ(told, "m4 ");

  // A writer appending during the pass writes over the oldest slots.
  int appended = 0;
  // The filter runs in the middle of the pass, which lets it play the other writer. While slots 9,
  // 8 and 7 are examined, new1 to new3 go into slots 1 to 3. The pass then meets new3 and new2 in
  // slots 3 and 2, as if they were the oldest messages.
  const std::vector<MessageRecord> raced = other.RecentMessages(20, [&](const MessageRecord& m) {
    if (appended < 3) {
      Say(ring, "new" + std::to_string(++appended));
    }
    return m.type == MsgSay;
  });
  // The header read after the pass says 4, three slots on from the old 1, so what was found in
  // slots 1 to 3 is dropped. Without that check new2 and new3 would come out ahead of m4.
  for (const MessageRecord& m : raced) {
    EXPECT_EQ(m.text.rfind("new", 0), std::string::npos) << texts(raced);
  }
  EXPECT_EQ(texts(raced).substr(texts(raced).size() - 6), "m7 m8 ") << texts(raced);
}

TEST_F(MessageFileTest, NodeStartingWhileNextSlotIsOneSeesNothingWaiting) {
  auto writer = OpenNode(1);
  for (int i = 1; i <= 9; ++i) {
    Say(writer->files.messages(), "m" + std::to_string(i));
  }
  // Nine messages have filled the ring exactly once. A nextSlot of 1 is therefore the same value a
  // fresh ring has, and the late node must not take the full ring for unread.
  ASSERT_EQ(StoredNextSlot(), 1);
  auto late = OpenNode(2);
  EXPECT_THAT(ScreenText(host_), HasSubstr(std::string("Opening ") + kRingPath));
  MessageFile& ring = late->files.messages();
  EXPECT_EQ(ring.last_read(), 9);
  EXPECT_EQ(ring.buffer().text, "m9");  // the slot read last is loaded
  EXPECT_FALSE(ring.MessageWaiting());
}

TEST_F(MessageFileTest, ResetSkipsEverythingWrittenSoFar) {
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  Say(writer->files.messages(), "a");
  Say(writer->files.messages(), "b");
  MessageFile& ring = reader->files.messages();
  // The pointer moves from 9 to the slot before nextSlot, 3 - 1 = 2, without reading "a" or "b".
  ring.ResetMessagePointer();
  EXPECT_EQ(ring.last_read(), 2);
  EXPECT_FALSE(ring.MessageWaiting());
  EXPECT_EQ(CountOf(host_.files().FileBytes("/data/NTRBLOG.2"), "Msg Pointers Reset."), 1);
}

TEST_F(MessageFileTest, PostMessageCutsNamesAndText) {
  auto node = OpenNode(1);
  MessageFile& ring = node->files.messages();
  // Each string is longer than its field, 30 against 25 and 200 against 193, so the stored record
  // shows where the cut falls.
  ring.PostMessage(MsgWhisper, std::string(30, 'f'), std::string(30, 't'), 251, 2,
                   std::string(200, 'x'));
  const MessageRecord stored = StoredSlot(1);
  EXPECT_EQ(stored.fromName, std::string(25, 'f'));
  EXPECT_EQ(stored.toName, std::string(25, 't'));
  EXPECT_EQ(stored.text, std::string(193, 'x'));
  EXPECT_EQ(stored.type, MsgWhisper);
  EXPECT_EQ(stored.channel, 251);
  EXPECT_EQ(stored.gender, 2);
}

TEST_F(MessageFileTest, ANodeListensToTheBellsOfWhatItReads) {
  auto node = OpenNode(2);
  MessageFile& ring = node->files.messages();
  const FakeBellTower& bells = host_.bells();
  ring.ListenFor(251, 2, "Ann");
  // Name bells are the name's bytes in hexadecimal: A is 41 and n is 6E, giving U416E6E.
  EXPECT_EQ(bells.listened, (std::set<std::string>{"ALL", "C251", "C2", "U416E6E"}));
  ring.ListenFor(2, 2, "Ann");  // in its own node channel
  // Channel and own node now give the same bell, which is listed once. C251 is given up, while the
  // bells wanted before and after stay as they are.
  EXPECT_EQ(bells.listened, (std::set<std::string>{"ALL", "C2", "U416E6E"}));

  Say(ring, "hello");  // in channel 0
  ring.PostMessage(MsgWhisper, "Ann", "Bob", 0, 0, "psst");
  ring.PostMessage(MsgBroadcast, "Ann", "", 0, 0, "going down");
  // Each post rings for its audience: the say its channel, the whisper just Bob's name although it
  // carries channel 0, and the broadcast everybody.
  EXPECT_EQ(bells.rung, (std::vector<std::string>{"C0", "U426F62", "ALL"}));

  ring.Close();
  EXPECT_TRUE(bells.listened.empty());
  // Closing also removes the bell of the node's own name; channel bells and everybody's are left,
  // since other nodes may listen to them.
  EXPECT_EQ(bells.removed, std::vector<std::string>{"U416E6E"});
}

// Once the messages seen in the header are read, it is read again only
// after a ring or at the periodic tick (LookAgain).
TEST_F(MessageFileTest, TheHeaderIsReadAgainOnlyAfterARingOrATick) {
  host_.bells().always_rung = false;
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  MessageFile& ring = reader->files.messages();
  // Opening leaves one header look due. This call uses it up, so that from here on a header read
  // needs a bell or LookAgain.
  EXPECT_FALSE(ring.MessageWaiting());
  Say(writer->files.messages(), "one");
  Say(writer->files.messages(), "two");
  // The fake records the accesses of all nodes, so the writer's own appends are cleared before the
  // reader's are counted.
  host_.files().ClearAccesses();
  ASSERT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  ASSERT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().text, "two");
  EXPECT_FALSE(ring.MessageWaiting());
  std::vector<std::uint64_t> offsets;
  for (const auto& access : host_.files().AccessesTo(kRingPath)) {
    offsets.push_back(access.offset);
  }
  // One header read showed nextSlot 3, which covers both messages; the second slot is read on that
  // knowledge, and the last, negative answer costs no file access.
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, kMessageRecordSize, 2 * kMessageRecordSize}));

  // A writer that rings nothing is heard at the tick.
  MessageRecord silent;
  silent.type = MsgSay;
  silent.text = "quiet";
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(host_.files().OpenShared(kRingPath, false, &file), dos::kOk);
  // Calling AppendToRing directly goes round PostHeld, which is what rings the bells. The ring
  // size given must match the file's, or the slot would wrap in the wrong place.
  ASSERT_EQ(AppendToRing(*file, MessageRing{10}, silent), dos::kOk);
  EXPECT_FALSE(ring.MessageWaiting());
  ring.LookAgain();
  ASSERT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().text, "quiet");
}

// What rings none of its bells is passed over without a pause.
TEST_F(MessageFileTest, MessagesThatConcernTheNodeNotArePassedOverAsRead) {
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  MessageFile& ring = reader->files.messages();
  // Before this call a node takes all messages as its concern; naming channel, node and user
  // switches the filtering on.
  ring.ListenFor(5, 2, "Ann");
  MessageFile& out = writer->files.messages();
  out.PostMessage(MsgSay, "Bob", "", 0, 0, "elsewhere");
  out.PostMessage(MsgSay, "Bob", "", 5, 0, "here");
  // Channel 5 is the reader's, but a whisper concerns its addressee alone, so sharing the channel
  // is not enough.
  out.PostMessage(MsgWhisper, "Bob", "Carl", 5, 0, "not for Ann");
  out.PostMessage(MsgPage, "Bob", "Ann", 0, 0, "for Ann");
  out.PostMessage(MsgTitle, "Bob", "", 2, 0, "her node channel");
  out.PostMessage(MsgSay, "Bob", "", 7, 0, "elsewhere again");
  std::vector<std::string> read;
  while (ring.MessageWaiting()) {
    ring.ReadNextMessage();
    read.push_back(ring.buffer().text);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"here", "for Ann", "her node channel"}));
  // The last message, in slot 6, is not for this node either. The MessageWaiting call that ends
  // the loop still counts it as read, so it will not be examined again.
  EXPECT_EQ(ring.last_read(), 6);
}

// A clean-up of the bell directory is made good at the tick: each bell
// listened to is made and listened to anew.
TEST_F(MessageFileTest, BellsThatWentAreMadeAgainAtTheTick) {
  auto node = OpenNode(2);
  MessageFile& ring = node->files.messages();
  FakeBellTower& bells = host_.bells();
  ring.ListenFor(0, 2, "Ann");
  bells.made.clear();
  ring.ListenAgainToGoneBells();
  EXPECT_TRUE(bells.made.empty());
  bells.gone = true;
  ring.ListenAgainToGoneBells();
  EXPECT_EQ(bells.made, (std::vector<std::string>{"ALL", "C0", "C2", "U416E6E"}));
  EXPECT_EQ(bells.listened, (std::set<std::string>{"ALL", "C0", "C2", "U416E6E"}));
  EXPECT_THAT(Log(2), HasSubstr("made again"));
}

// The ring is watched beside the bells only while asked, and only where
// there are bells (without, it is watched all along).
TEST_F(MessageFileTest, TheRingIsWatchedBesideTheBellsWhileAsked) {
  host_.bells().always_rung = false;
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  MessageFile& ring = reader->files.messages();
  ring.ListenFor(0, 2, "Ann");
  EXPECT_FALSE(ring.MessageWaiting());
  ring.WatchRingToo(true);
  EXPECT_EQ(host_.watched_directories(), std::vector<std::string>{kRingPath});
  PostUnrung(writer->files.messages(), 0, "seen without a ring");
  EXPECT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  ring.WatchRingToo(false);
  EXPECT_TRUE(host_.watched_directories().empty());
  PostUnrung(writer->files.messages(), 0, "not seen without a ring");
  EXPECT_FALSE(ring.MessageWaiting());
}

// What hints that a node that rings no bells is on: an arrival (its record
// then says), or a message for this node found at the tick, no bell having
// rung for it. Once the ring is watched, nothing.
TEST_F(MessageFileTest, ArrivalsAndMessagesForTheNodeFoundWithoutARingHintAtBellLessNodes) {
  host_.bells().always_rung = false;
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  MessageFile& ring = reader->files.messages();
  int hints = 0;
  ring.SetBellLessHint([&] { ++hints; });
  ring.ListenFor(5, 2, "Ann");
  EXPECT_FALSE(ring.MessageWaiting());
  MessageFile& out = writer->files.messages();
  out.PostMessage(MsgSay, "Bob", "", 5, 0, "rung");
  EXPECT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  // What concerns the node not says nothing of its writer.
  PostUnrung(out, 7, "elsewhere");
  ring.LookAgain();
  EXPECT_FALSE(ring.MessageWaiting());
  PostUnrung(out, 5, "unrung");
  EXPECT_FALSE(ring.MessageWaiting());
  EXPECT_EQ(hints, 0);
  ring.LookAgain();
  EXPECT_TRUE(ring.MessageWaiting());
  EXPECT_EQ(hints, 1);
  ring.ReadNextMessage();

  // Arrivals in the main channel and in a room, passed over or read.
  out.PostMessage(MsgArrive, "Cy", "", 0, 0, "");
  out.PostMessage(MsgJoin, "Cy", "", 5, 0, "");
  EXPECT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().type, MsgJoin);
  EXPECT_EQ(hints, 3);

  ring.WatchRingToo(true);
  out.PostMessage(MsgArrive, "Di", "", 0, 0, "");
  PostUnrung(out, 5, "unrung again");
  EXPECT_TRUE(ring.MessageWaiting());
  EXPECT_EQ(hints, 3);
}

TEST_F(MessageFileTest, WithoutBellsTheRingItselfIsWatched) {
  host_.SetBellsMissing(true);
  auto node = OpenNode(1);
  EXPECT_EQ(host_.watched_directories(), std::vector<std::string>{"/msg/NTRBMSGS.DTA"});
  node->files.messages().WatchRingToo(false);
  EXPECT_EQ(host_.watched_directories(), std::vector<std::string>{"/msg/NTRBMSGS.DTA"});
  EXPECT_THAT(Log(1), HasSubstr("every message wakes every node"));
}

TEST(MessageBellsTest, AMessageRingsTheBellsOfThoseItConcerns) {
  struct Case {
    std::uint16_t type;
    std::string to;
    std::vector<std::string> bells;
  };
  const Case cases[] = {
      {MsgSay, "", {"C7"}},
      {MsgActOthers, "Bob", {"C7"}},  // the target had its own line first
      {MsgWhisper, "Bob", {"U426F62"}},
      {MsgPage, "../x", {"U2E2E2F78"}},  // no name makes a path
      {MsgKill, "", {}},
      {MsgEject, "Bob", {"C7", "U426F62"}},
      {MsgBroadcast, "", {"ALL"}},
      {MsgEvacuate, "", {"ALL"}},
      {99, "Bob", {"ALL"}},
  };
  // All cases use channel 7, so C7 in the expected list shows that the channel was addressed and a
  // U bell that the name was. An eject rings both; a kill without a name rings nothing.
  for (const Case& c : cases) {
    MessageRecord message;
    message.type = c.type;
    message.toName = c.to;
    message.channel = 7;
    EXPECT_EQ(BellsOf(message), c.bells) << c.type;
  }
}

TEST_F(MessageFileTest, ClosedRingDoesNothing) {
  // Built directly and not through OpenNode, so Open never runs and there is no file behind the
  // ring.
  TestNode node(host_, TestSettings(), TestDropFile(1));
  MessageFile& ring = node.files.messages();
  EXPECT_FALSE(ring.MessageWaiting());
  // Dropped at once, not held for later: the open check comes before the message is queued.
  Say(ring, "lost");
  ring.ResetMessagePointer();
  ring.buffer().text = "old";
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer(), MessageRecord{});
  EXPECT_FALSE(host_.files().HasFile(kRingPath));
}

// Fails a number of reads of message slots (any record but the header).
class SlotReadFaults : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // Takes effect on files already open, since each wrapped file refers back to this object's
  // counters. The object must therefore outlive the files.
  void FailSlotReads(int count) { failures_left_ = count; }
  int slot_reads() const { return slot_reads_; }

 protected:
  std::unique_ptr<RandomFile> WrapFile(const std::string&,
                                       std::unique_ptr<RandomFile> file) override {
    return std::make_unique<File>(*this, std::move(file));
  }

 private:
  class File : public ForwardingFile {
   public:
    File(SlotReadFaults& owner, std::unique_ptr<RandomFile> target)
        : ForwardingFile(std::move(target)), owner_(owner) {}
    int ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
      // Offsets below one record size belong to the header, which stays readable so that the
      // reader can still learn that a message waits.
      if (offset >= kMessageRecordSize) {
        // Counted before the fault is decided, so failed attempts are included in the total.
        ++owner_.slot_reads_;
        if (owner_.failures_left_ > 0) {
          --owner_.failures_left_;
          return dos::kReadFault;
        }
      }
      return target_->ReadAt(offset, data, n);
    }

   private:
    SlotReadFaults& owner_;
  };

  int failures_left_ = 0;
  int slot_reads_ = 0;
};

TEST_F(MessageFileTest, UnreadableSlotIsTriedTenTimesThenGivenUp) {
  auto writer = OpenNode(1);
  // Declared before the reader so that it is destroyed after it, as the reader's open file uses
  // its counters.
  SlotReadFaults faults(host_);
  TestNode reader(faults, TestSettings(), TestDropFile(2));
  ASSERT_FALSE(reader.Run([&] { reader.files.messages().Open(reader.chain); }).pending());
  MessageFile& ring = reader.files.messages();
  Say(writer->files.messages(), "ghost");

  faults.FailSlotReads(10);
  ring.buffer().text = "stale";
  // Opening an existing ring already read slot 9 into the buffer, so the count is taken as a
  // difference.
  const int reads_before = faults.slot_reads();
  ring.ReadNextMessage();
  // Exactly ten, because this node never called ListenFor: a listening node would first read the
  // slot once more to see whether it is concerned.
  EXPECT_EQ(faults.slot_reads() - reads_before, 10);
  EXPECT_EQ(ring.buffer(), MessageRecord{});
  EXPECT_EQ(ring.last_read(), 9);  // unchanged
  EXPECT_EQ(CountOf(host_.files().FileBytes("/data/NTRBERR.2"), "Ghost Message Timeout."), 1);
  EXPECT_EQ(CountOf(host_.files().FileBytes("/data/NTRBLOG.2"), "Ghost Message Timeout."), 1);

  // The same slot is tried again; nine failures still leave a tenth try.
  faults.FailSlotReads(9);
  ring.ReadNextMessage();
  EXPECT_EQ(ring.buffer().text, "ghost");
  EXPECT_EQ(ring.last_read(), 1);
}

TEST_F(MessageFileTest, AppendHoldsTheLockFromHeaderReadToHeaderWriteReadersNone) {
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  host_.files().ClearAccesses();
  Say(writer->files.messages(), "locked");
  std::vector<Kind> kinds;
  for (const auto& access : host_.files().AccessesTo(kRingPath)) {
    kinds.push_back(access.kind);
  }
  // The slot is written before the header, so a reader that sees the new nextSlot finds a complete
  // message. Both writes and the header read lie inside the lock; otherwise two nodes could take
  // the same slot.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kLock, Kind::kRead, Kind::kWrite, Kind::kWrite,
                                      Kind::kUnlock}));
  // Holds all accesses in order, not just the writes: index 0 is the lock, 2 the slot and 3 the
  // header.
  const auto writes = host_.files().AccessesTo(kRingPath);
  EXPECT_EQ(writes[0].offset, kAppendLockOffset);
  EXPECT_EQ(writes[0].length, kAppendLockLength);
  EXPECT_EQ(writes[2].offset, kMessageRecordSize);  // the slot before the header
  EXPECT_EQ(writes[3].offset, 0u);
  EXPECT_EQ(host_.files().LocksHeld(kRingPath), 0);

  host_.files().ClearAccesses();
  MessageFile& ring = reader->files.messages();
  ASSERT_TRUE(ring.MessageWaiting());
  ring.ReadNextMessage();
  ring.ResetMessagePointer();
  for (const auto& access : host_.files().AccessesTo(kRingPath)) {
    EXPECT_EQ(access.kind, Kind::kRead);
    EXPECT_EQ(access.length, kMessageRecordSize);
  }
}

// A node stopped inside its append (here: another open holding the lock)
// must not stop this one: its messages wait, in order, and go out after.
TEST_F(MessageFileTest, MessagesWaitBehindALockAnotherNodeKeepsAndGoOutInOrder) {
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  std::unique_ptr<RandomFile> stuck;
  ASSERT_EQ(host_.files().OpenShared(kRingPath, false, &stuck), dos::kOk);
  ASSERT_EQ(stuck->Lock(kAppendLockOffset, kAppendLockLength), dos::kOk);
  MessageFile& ring = writer->files.messages();
  // The first message is retried for a short while, with 20 pauses of 1 ms, before it is left in
  // the queue.
  Say(ring, "first");
  // Because one is already held, this one gets a single try without a pause, so a stuck neighbour
  // does not delay each post anew.
  Say(ring, "second");
  EXPECT_TRUE(ring.holds_messages());
  EXPECT_FALSE(reader->files.messages().MessageWaiting());
  host_.clock().AdvanceTicks(60);
  // At least, not exactly, 60: the wait is measured from the first message, before its retry
  // pauses.
  EXPECT_GE(ring.HeldTicks(), 60u);
  EXPECT_FALSE(ring.PostHeld());

  ASSERT_EQ(stuck->Unlock(kAppendLockOffset, kAppendLockLength), dos::kOk);
  EXPECT_TRUE(ring.PostHeld());
  EXPECT_FALSE(ring.holds_messages());
  EXPECT_EQ(ring.HeldTicks(), 0u);
  for (const char* text : {"first", "second"}) {
    reader->files.messages().ReadNextMessage();
    EXPECT_EQ(reader->files.messages().buffer().text, text);
  }
  EXPECT_FALSE(reader->files.messages().MessageWaiting());
}

TEST_F(MessageFileTest, AHeldMessageWhoseWriteFailsLeavesTheOnesBeforeItPostedOnce) {
  auto writer = OpenNode(1);
  auto reader = OpenNode(2);
  std::unique_ptr<RandomFile> stuck;
  ASSERT_EQ(host_.files().OpenShared(kRingPath, false, &stuck), dos::kOk);
  ASSERT_EQ(stuck->Lock(kAppendLockOffset, kAppendLockLength), dos::kOk);
  MessageFile& ring = writer->files.messages();
  for (const char* text : {"one", "two", "three"}) {
    Say(ring, text);
  }
  ASSERT_EQ(stuck->Unlock(kAppendLockOffset, kAppendLockLength), dos::kOk);
  // "one" goes out (slot and header), then the slot write of "two" fails.
  host_.files().FailCall(FakeFileSystem::FileOp::kWrite, 3, dos::kWriteFault, false, kRingPath);
  // The stop comes before "two" leaves the queue, while "one" has already left it. The next
  // PostHeld therefore resumes with "two" and does not repeat "one".
  EXPECT_EQ(writer->Run([&] { ring.PostHeld(); }).code, dos::kWriteFault);
  EXPECT_TRUE(ring.PostHeld());
  for (const char* text : {"one", "two", "three"}) {
    reader->files.messages().ReadNextMessage();
    EXPECT_EQ(reader->files.messages().buffer().text, text);
  }
  EXPECT_FALSE(reader->files.messages().MessageWaiting());
}

TEST_F(MessageFileTest, AtTheEndHeldMessagesGetSecondsAndThenAreLoggedAsLost) {
  auto writer = OpenNode(1);
  std::unique_ptr<RandomFile> stuck;
  ASSERT_EQ(host_.files().OpenShared(kRingPath, false, &stuck), dos::kOk);
  ASSERT_EQ(stuck->Lock(kAppendLockOffset, kAppendLockLength), dos::kOk);
  Say(writer->files.messages(), "never");
  Say(writer->files.messages(), "posted");
  // Closing tries 100 times, 50 ms apart, about five seconds on the fake clock. The lock is never
  // given up, so both messages end in the error log and nextSlot stays 1.
  writer->Shutdown();
  EXPECT_EQ(CountOf(ErrorLog(1), "2 messages were not posted: another node kept"), 1);
  EXPECT_EQ(StoredNextSlot(), 1);
}

TEST_F(MessageFileTest, FailedAppendStopsAndReleasesTheLock) {
  auto node = OpenNode(1);
  // The next write is that of the slot, so the append stops before the header is touched.
  host_.files().FailNextWrite(dos::kWriteFault, kRingPath);
  const PendingError stop = node->Run([&] { Say(node->files.messages(), "x"); });
  EXPECT_EQ(stop.code, dos::kWriteFault);
  EXPECT_TRUE(stop.pending());
  // The lock must go even when the append is left through an error; if it stayed, other nodes
  // could only hold their messages.
  EXPECT_EQ(host_.files().LocksHeld(kRingPath), 0);
}

TEST_F(MessageFileTest, DamagedNextSlotNeverWritesPastTheRing) {
  for (std::int32_t damaged : {0, -5, 10, 1000000}) {
    SCOPED_TRACE(damaged);
    auto node = OpenNode(1);
    // Damaged after opening, so it is the append's own header read that has to correct the value.
    // Each of the four becomes slot 1, and nextSlot is stored as 2.
    SetNextSlot(damaged);
    Say(node->files.messages(), "safe");
    EXPECT_EQ(host_.files().FileBytes(kRingPath).size(), 10 * kMessageRecordSize);
    EXPECT_EQ(StoredSlot(1).text, "safe");
    EXPECT_EQ(StoredNextSlot(), 2);
  }
}

TEST_F(MessageFileTest, HeaderWritesKeepTheReservedBytes) {
  auto node = OpenNode(1);
  std::string bytes = host_.files().FileBytes(kRingPath);
  // Bytes 0 to 3 are nextSlot, so byte 4 is the first one after it. The append rewrites the header
  // from what it decoded, and these marks show that the rest survives the round trip.
  bytes[4] = 'R';
  bytes[255] = 'Z';
  host_.files().SetFile(kRingPath, bytes);
  Say(node->files.messages(), "x");
  const std::string after = host_.files().FileBytes(kRingPath);
  EXPECT_EQ(after[4], 'R');
  EXPECT_EQ(after[255], 'Z');
}

}  // namespace
}  // namespace nb

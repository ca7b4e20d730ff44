/*
 * Tests the ring arithmetic on its own, then the stream file through nodes that share one fake
 * host. Several tests compare raw file bytes with what the calls return, so they pin the stored
 * layout as well as the behaviour. Most use ten nodes with 256-byte slots, which gives 253 ring
 * positions and puts node n's slot at (n - 1) * 256. The last test opens nodes on hosts of its own
 * to try accepted and refused sizes.
 */
#include "shared/stream_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/shared_testing.h"
#include "shared/stream_format.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

// The shared-files fixture's vocabulary.
using namespace test;

TEST(StreamRingTest, PositionArithmeticAtTheEdges) {
  const StreamRing ring{256};
  EXPECT_EQ(ring.positions(), 253);
  EXPECT_EQ(ring.Successor(0), 1);
  EXPECT_EQ(ring.Successor(252), 253);
  EXPECT_EQ(ring.Successor(253), 1);
  EXPECT_EQ(RingOffset(1), 3u);
  // The last position lands on the slot's last byte; one more would belong to the next node.
  EXPECT_EQ(RingOffset(253), 255u);

  struct Case {
    int write_pos;
    int read_pos;
    bool has_data;
  };
  const Case cases[] = {
      {4, 3, false},    // caught up with a new slot
      {4, 0, true},     // never caught up: the three fillers count
      {1, 253, false},  // wrapped, all read
      {1, 0, false},    // caught up while writePos was 1
      {2, 253, true},   // wrapped, position 1 unread
      {5, 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ring.HasData(static_cast<std::uint16_t>(c.write_pos),
                           static_cast<std::uint16_t>(c.read_pos)),
              c.has_data)
        << c.write_pos << " " << c.read_pos;
  }
}

class StreamFileTest : public test::SharedFilesFixture {
 protected:
  static Settings StreamSettings(int nodes, int length) {
    Settings settings = TestSettings();
    settings.nodeRecords = nodes;
    settings.streamLength = length;
    return settings;
  }
  // The node comes back with its stream file already open. Nodes opened in one test share host_,
  // so they see the same file.
  std::unique_ptr<TestNode> OpenNode(int node, int nodes = 10, int length = 256) {
    return NodeWith(
        node, [](TestNode& n) { n.files.streams().Open(n.chain); }, StreamSettings(nodes, length));
  }
  std::string Bytes() { return host_.files().FileBytes(kStreamPath); }
};

TEST_F(StreamFileTest, NewFileHasEverySlotAtPositionFour) {
  auto node = OpenNode(1);
  const std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), 2560u);
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(bytes[n * 256], 4);
    EXPECT_EQ(bytes[n * 256 + 1], 0);
  }
  // The low byte of writePos is the one nonzero byte in a slot, hence ten in the whole file.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 2560 - 10);
  EXPECT_THAT(ScreenText(host_), HasSubstr(std::string("CREATING ") + kStreamPath));
}

TEST_F(StreamFileTest, BytesTravelFromWriterToReader) {
  auto writer = OpenNode(3);
  auto reader = OpenNode(5);
  StreamFile& mine = writer->files.streams();
  StreamFile& theirs = reader->files.streams();
  // Catching up on a new slot sets the read position to 3, so the reader's first byte is the one
  // put at position 4.
  theirs.StreamCatchUp(3);
  EXPECT_FALSE(theirs.StreamHasData(3));  // nothing until the writer appends
  mine.StreamPut(3, 'h');
  mine.StreamPut(3, 'i');
  // Node 3's slot starts at 512 and position 4 is offset 6, so 'h' is at byte 518. Two puts then
  // move writePos from 4 to 6.
  EXPECT_EQ(Bytes()[2 * 256 + RingOffset(4)], 'h');
  EXPECT_EQ(Bytes()[2 * 256], 6);
  ASSERT_TRUE(theirs.StreamHasData(3));
  EXPECT_EQ(theirs.StreamGet(3), 'h');
  EXPECT_EQ(theirs.StreamGet(3), 'i');
  // A get on an empty ring must leave the read position alone, or the next byte written would be
  // skipped.
  const std::uint16_t position = theirs.read_pos(3);
  EXPECT_EQ(theirs.StreamGet(3), 0);  // nothing unread
  EXPECT_EQ(theirs.read_pos(3), position);
}

TEST_F(StreamFileTest, WriterWrapsAfterTheLastPosition) {
  auto writer = OpenNode(2);
  StreamFile& ring = writer->files.streams();
  ring.StreamCatchUp(2);
  // Fills positions 4 to 253, reading each byte back at once. The last put wraps writePos to 1
  // while the read position stays at 253, the empty case that needs its own test in HasData.
  for (int i = 4; i <= 253; ++i) {
    ring.StreamPut(2, 'a');
    EXPECT_EQ(ring.StreamGet(2), 'a');
  }
  EXPECT_EQ(Bytes()[256], 1);  // writePos wrapped to 1
  EXPECT_EQ(Bytes()[257], 0);
  EXPECT_EQ(Bytes()[256 + 255], 'a');
  ring.StreamPut(2, 'z');
  EXPECT_EQ(Bytes()[256 + 3], 'z');  // position 1
  EXPECT_EQ(ring.StreamGet(2), 'z');
  EXPECT_FALSE(ring.StreamHasData(2));

  // Catching up while writePos is 1 leaves position 0, and nothing waits.
  auto late = OpenNode(4);
  // The 'z' left writePos at 2, so 252 puts fill positions 2 to 253 and bring it back to 1.
  for (int i = 0; i < 252; ++i) {
    ring.StreamPut(2, 'b');
  }
  EXPECT_EQ(Bytes()[256], 1);
  late->files.streams().StreamCatchUp(2);
  EXPECT_EQ(late->files.streams().read_pos(2), 0);
  EXPECT_FALSE(late->files.streams().StreamHasData(2));
}

TEST_F(StreamFileTest, NodesOutsideTheFileAreIgnored) {
  auto node = OpenNode(1);
  StreamFile& ring = node->files.streams();
  const std::string before = Bytes();
  // Zero and -1 lie below the range and 11 is just past the ten nodes.
  for (int n : {0, 11, -1}) {
    ring.StreamPut(n, 'x');
    EXPECT_FALSE(ring.StreamHasData(n));
    EXPECT_EQ(ring.StreamGet(n), 0);
    ring.StreamCatchUp(n);
    EXPECT_EQ(ring.read_pos(n), 0);
  }
  EXPECT_EQ(Bytes(), before);
}

TEST_F(StreamFileTest, ClosedFileHasNothing) {
  // Open is not called here, so there are no read positions and no file; the calls must neither
  // fail nor create one.
  TestNode node(host_, StreamSettings(10, 256), TestDropFile(1));
  StreamFile& ring = node.files.streams();
  ring.StreamPut(1, 'x');
  EXPECT_FALSE(ring.StreamHasData(1));
  EXPECT_EQ(ring.StreamGet(1), 0);
  ring.StreamCatchUp(1);
  EXPECT_EQ(ring.read_pos(1), 0);
  EXPECT_FALSE(host_.files().HasFile(kStreamPath));
}

TEST_F(StreamFileTest, DamagedWritePosStaysInsideTheOwnSlot) {
  auto node = OpenNode(1);
  std::string bytes = Bytes();
  // Stored low byte first, these two bytes make 32767, far beyond position 253 and, unchecked,
  // beyond the whole file. StreamPut falls back to position 1, so 'q' lands at offset 3 and
  // writePos becomes 2.
  bytes[0] = '\xFF';
  bytes[1] = '\x7F';
  host_.files().SetFile(kStreamPath, bytes);
  node->files.streams().StreamPut(1, 'q');
  const std::string after = Bytes();
  EXPECT_EQ(after.size(), 2560u);
  EXPECT_EQ(after[3], 'q');
  EXPECT_EQ(after[0], 2);
  // The slots of nodes 2 to 10 must be untouched.
  EXPECT_EQ(after.substr(256), bytes.substr(256));
}

TEST_F(StreamFileTest, SettingsTheFileCannotHoldAreRefused) {
  struct Case {
    int nodes;
    int length;
    bool refused;
  };
  // The limits from both sides: 255 x 257 = 65535 is the largest size that fits, while 256 x 256
  // and 16 x 4096 both reach 65536. Length 7 just has room for position 4; length 6 does not.
  const Case cases[] = {
      {10, 4096, false}, {250, 256, false}, {255, 257, false}, {256, 256, true},
      {16, 4096, true},  {4, 7, false},     {4, 6, true},      {4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " x " + std::to_string(c.length));
    // A fresh host per case, so a file or log entry left by an earlier case cannot satisfy the
    // checks.
    FakePlatform host;
    host.files().AddDirectory("/msg");
    host.files().AddDirectory("/data");
    TestNode node(host, StreamSettings(c.nodes, c.length), TestDropFile(1));
    const std::size_t handlers = node.chain.size();
    const PendingError stop = node.Run([&] { node.files.streams().Open(node.chain); });
    // A refusal ends the program normally, so no error is pending in either outcome; the file and
    // the handler count tell them apart.
    EXPECT_FALSE(stop.pending());
    EXPECT_EQ(host.files().HasFile(kStreamPath), !c.refused);
    EXPECT_EQ(node.chain.size(), handlers + (c.refused ? 0 : 1));
    if (c.refused) {
      EXPECT_EQ(CountOf(host.files().FileBytes("/data/NTRBERR.1"), kStreamPath), 1);
    }
  }
  FakePlatform host;
  host.files().AddDirectory("/data");
  TestNode node(host, StreamSettings(256, 256), TestDropFile(1));
  node.Run([&] { node.files.streams().Open(node.chain); });
  EXPECT_THAT(host.files().FileBytes("/data/NTRBERR.1"),
              HasSubstr("NODEREC 256 x STRMLEN 256 = 65536 bytes is too large for "
                        "/msg/NTRBSTRM.DTA: it must stay below 65536."));
}

}  // namespace
}  // namespace nb

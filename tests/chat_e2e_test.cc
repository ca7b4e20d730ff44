// The chat between real nodes: several doors of one BBS tree, each on its
// own pty, talking through the shared files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "harness/chat_nodes.h"
#include "harness/pty_session.h"
#include "present/prompt_format.h"
#include "shared/node_format.h"
#include "util/text.h"

namespace nbtest {
namespace {

// A flood takes a while to work through, most of all in a sanitizer build.
constexpr std::chrono::seconds kFloodLimit{60};

class ChatE2e : public ChatNodesTest {
 protected:
  // For the tests that post faster than a caller types: no posting limit.
  static NodeStart Unlimited() {
    NodeStart start;
    start.config = {"POSTRATE 0"};
    return start;
  }
  // Takes the invitation of `guest` out of the record of `owner`'s node.
  void ClearInvitation(int owner, int guest) {
    const std::string path = tree_.msg_dir() + "NTRBNODE.DTA";
    const long at = (owner - 1) * static_cast<long>(nb::kNodeRecordSize) + nb::node_field::kInvited;
    std::array<std::uint8_t, nb::kInvitedBytes> invited{};
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pread(fd, invited.data(), invited.size(), at), static_cast<ssize_t>(invited.size()));
    nb::ClearBit(invited, guest);
    ASSERT_EQ(pwrite(fd, invited.data(), invited.size(), at), static_cast<ssize_t>(invited.size()));
    close(fd);
  }
};

TEST_F(ChatE2e, ALineReachesTheOthersAndStepsAroundAHalfTypedOne) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Enter(3, kCarl);
  // Who is on line first, then who is here.
  ASSERT_TRUE(WaitFor(3, "Ann Arbor, Bob Smith are here with you."));
  EXPECT_LT(RowOf(3, "Node 2: Bob Smith in the main channel"),
            RowOf(3, "Ann Arbor, Bob Smith are here with you."))
      << Node(3).Describe();
  ASSERT_TRUE(WaitFor(1, "Carl Jones has entered the chat."));
  Type(2, "half a thou");
  ASSERT_TRUE(WaitFor(2, "> half a thou"));
  Type(1, "hello everybody\r");
  for (int node : {2, 3}) {
    ASSERT_TRUE(WaitFor(node, "Ann Arbor: hello everybody"));
    // The sender's name in the colour of prompt 182.
    const int row = RowOf(node, "Ann Arbor: hello everybody");
    EXPECT_EQ(Node(node).PcAttributeAt(row, 1), 0x0B) << Node(node).Describe();
  }
  // Bob's half line comes back after it, on a row of its own.
  const int said = RowOf(2, "Ann Arbor: hello everybody");
  EXPECT_TRUE(WaitUntil([&] { return RowOf(2, "> half a thou") == said + 1; }))
      << Node(2).Describe();
  Type(2, "sand\r");
  EXPECT_TRUE(WaitFor(3, "Bob Smith: half a thousand"));
  // Bob's line came after Ann's: by the time Ann sees it, her own would
  // have come back too.
  ASSERT_TRUE(WaitFor(1, "Bob Smith: half a thousand"));
  EXPECT_EQ(CountOf(1, "Ann Arbor: hello"), 0) << Node(1).Describe();
  EXPECT_EQ(CountOf(1, "hello everybody"), 1);
}

// A sysop's editor saves a prompt in place (open for writing, write,
// close) while the nodes run: the next line shows it, though the prompt was
// in use just before.
TEST_F(ChatE2e, APromptRewrittenInPlaceShowsAtItsNextUse) {
  Enter(1, kAnn, Unlimited());
  Enter(2, kBob, Unlimited());
  Type(1, "before the edit\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: before the edit"));
  constexpr int kSaid = 105;
  std::array<std::uint8_t, nb::kPromptRecordSize> record{};
  const std::string text = "@SUB@@07@ says: ";
  record[0] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + 1);
  const std::string path = tree_.data_dir() + "NTRBPRO.DAT";
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(pwrite(fd, record.data(), record.size(), kSaid * nb::kPromptRecordSize),
            static_cast<ssize_t>(record.size()));
  close(fd);
  Type(1, "after the edit\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor says: after the edit")) << Node(2).Describe();
}

TEST_F(ChatE2e, LockedChannelsInvitationsAndTheEject) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Type(2, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(2, "That channel is locked, and you have not been invited."));
  Type(1, "/INVITE bob\r");
  ASSERT_TRUE(WaitFor(1, "You have invited Bob Smith into your channel."));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has invited you into their channel."));
  Type(2, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(2, "You have joined Ann Arbor's channel."));
  ASSERT_TRUE(WaitFor(2, "You are in Ann Arbor's channel."));
  // Ann is still in the main channel; the uninvitation sends Bob back.
  Type(1, "/UNINVITE bob\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has taken back your invitation."));
  ASSERT_TRUE(WaitFor(2, "You are in the main channel."));
}

// A lock keeps out who comes later, not who is inside. Bob, inside when Ann
// locks, stays through the owner's check that sends Carl out: Carl came in
// invited, and the invitation was then taken back without its eject, as
// when an UNINVITE crosses the JOIN (here cleared by hand in Ann's record).
// Dan's join has Ann look at her channel again.
TEST_F(ChatE2e, ALockEjectsWhoComesInAgainstItAndSparesWhoWasInside) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Enter(3, kCarl);
  Enter(4, "DAN DOE");
  Type(1, "/J\r/UNLOCK\r");
  ASSERT_TRUE(WaitFor(1, "Your channel is open"));
  Type(2, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(2, "You are in Ann Arbor's channel."));
  // Ann's line comes after her commands have written her record.
  Type(1, "/LOCK\r/INVITE carl\r/INVITE dan\rready now\r");
  ASSERT_TRUE(WaitFor(2, "This channel has been locked by its owner."));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: ready now"));
  ASSERT_TRUE(WaitFor(3, "Ann Arbor has invited you into their channel."));
  Type(3, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(3, "You are in Ann Arbor's channel."));
  ForgetScreens();
  ClearInvitation(1, 3);
  Type(4, "/JOIN ann\r");
  ASSERT_TRUE(WaitFor(4, "You are in Ann Arbor's channel."));
  ASSERT_TRUE(WaitFor(3, "You are in the main channel."));
  // Carl was sent out by the check that would have sent Bob out first.
  Type(2, "still here\r");
  EXPECT_TRUE(WaitFor(1, "Bob Smith: still here"));
  EXPECT_TRUE(WaitFor(4, "Bob Smith: still here"));
  EXPECT_FALSE(Node(2).screen().Contains("You are in the main channel.")) << Node(2).Describe();
}

TEST_F(ChatE2e, RoomsByKeywordWithTheirWelcomeAndARoomThatKeepsItsCallers) {
  NodeStart start;
  start.config = {"R1ENABLE", "R1TITLE  The Lounge", "R1KEYWRD LOUNGE", "R1HELLO  LOUNGE",
                  "R1FSTAY"};
  tree_.WriteFile("DATA/LOUNGE.BBS", "Pull up a chair by the fire.\r\n");
  Enter(1, kAnn, start);
  Type(1, "/JOIN lounge\r");
  ASSERT_TRUE(WaitFor(1, "You have entered The Lounge."));
  ASSERT_TRUE(WaitFor(1, "Pull up a chair by the fire."));
  Type(1, "/JOIN MAIN\r");
  EXPECT_TRUE(WaitFor(1, "This room does not let you leave for another channel."));
}

TEST_F(ChatE2e, WhispersReachOnlyTheirAddresseeAndWrappedLinesArriveInTwo) {
  Enter(1, kAnn, Unlimited());
  Enter(2, kBob, Unlimited());
  Enter(3, kCarl, Unlimited());
  Type(1, "/bob psst one\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor whispers: psst one"));
  Type(1, "/WHISPER bob psst two\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor whispers: psst two"));
  ASSERT_TRUE(WaitFor(1, "You whispered to Bob Smith."));
  // A line of 70 characters: cut at the last blank before column 62.
  const std::string words = "the quick brown fox jumps over the lazy dog and runs far away";
  Type(1, words + " tail\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: " + words + " ..."));
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: tail"));
  // A wrapped whisper goes on to the same addressee: the cut falls after
  // "and", and "then more" is whispered too.
  Type(1, "/bob " + std::string(50, 'w') + " and then more\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor whispers: " + std::string(50, 'w') + " and"));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor whispers: then more"));
  // A line for everybody after the whispers: Carl has met them all by then.
  Type(1, "now for all\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: now for all"));
  EXPECT_EQ(CountOf(3, "psst"), 0) << Node(3).Describe();
  EXPECT_EQ(CountOf(3, "then more"), 0);
  // Carl leaves for his own channel: no whisper reaches him there.
  Type(3, "/J\r");
  ASSERT_TRUE(WaitFor(3, "You have joined Carl Jones's channel."));
  Type(1, "/carl hi\r");
  EXPECT_TRUE(WaitFor(1, "There is nobody of that name in this channel."));
}

TEST_F(ChatE2e, IgnoringSilencesOneNodeUntilTheIgnoredLeaves) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Enter(3, kCarl);
  Type(2, "/IGNORE ann arbor\r");
  ASSERT_TRUE(WaitFor(2, "You are now ignoring Ann Arbor."));
  ASSERT_TRUE(WaitFor(1, "Bob Smith is ignoring you."));
  Type(1, "can anybody hear me\r");
  ASSERT_TRUE(WaitFor(3, "Ann Arbor: can anybody hear me"));
  Type(3, "i can\r");
  ASSERT_TRUE(WaitFor(2, "Carl Jones: i can"));
  EXPECT_EQ(CountOf(2, "can anybody hear me"), 0) << Node(2).Describe();
  // Her departure is shown all the same, and ends the ignoring.
  Type(1, "/QUIT\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has left the chat."));
  ASSERT_TRUE(Node(1).ExitsWith(0));
  Enter(1, kAnn);
  Type(1, "back again\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: back again"));
}

TEST_F(ChatE2e, ListsShowWhoIsWhereAndLeaveHiddenNodesOut) {
  NodeStart sysop;
  sysop.door.security = 100;
  sysop.config = {"SYSOP    100"};
  Enter(1, kAnn);
  Enter(2, kBob);
  Enter(3, kCarl, sysop);
  Type(3, "/HIDE\r");
  Settle();
  Type(1, "/USERS\r");
  ASSERT_TRUE(WaitFor(1, "Who is on line, node by node"));
  ASSERT_TRUE(WaitFor(1, "Node 2: Bob Smith in the main channel"));
  ASSERT_TRUE(CaughtUp(1));
  EXPECT_EQ(CountOf(1, "Node 3:"), 0) << Node(1).Describe();
  Type(1, "/ROOMS\r");
  ASSERT_TRUE(WaitFor(1, "Natterby Main Channel"));
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(1, "Bob Smith is here with you."));
  Type(1, "/INFO bob smith\r");
  EXPECT_TRUE(WaitFor(1, "About Bob Smith"));
}

TEST_F(ChatE2e, JoinMenuTakesADigitAndEnter) {
  NodeStart start;
  start.config = {"JOINMENU", "R1ENABLE",           "R1TITLE  The Lounge",
                  "R2ENABLE", "R2TITLE  Grown-ups", "R2MINAGE 99"};
  Enter(1, kAnn, start, "Type a number and press Enter:");
  EXPECT_TRUE(Node(1).screen().Contains("3) The Lounge"));
  EXPECT_FALSE(Node(1).screen().Contains("Grown-ups"));
  Type(1, "483");  // 4 and 8 refused, erased at once; 3 stands alone
  EXPECT_TRUE(WaitUntil([&] {
    return Node(1).RowText(23).substr(0, 32) == "Type a number and press Enter: 3";
  })) << Node(1).Describe();
  EXPECT_EQ(Node(1).RowText(23).find_first_not_of(' ', 32), std::string::npos);
  Type(1, "\r");
  ASSERT_TRUE(WaitFor(1, "You have entered The Lounge."));
  EXPECT_TRUE(WaitFor(1, "You are in The Lounge."));
}

TEST_F(ChatE2e, QuitAndHangUpAsTheOtherNodesSeeThem) {
  Enter(1, kAnn);
  Enter(2, kBob);
  Enter(3, kCarl);
  Type(1, "/QUIT\r");
  ASSERT_TRUE(WaitFor(1, "Thanks for chatting. Back to the BBS you go!"));
  ASSERT_TRUE(Node(1).ExitsWith(0));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has left the chat."));
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBNODE.DTA").substr(0, 256), std::string(256, '\0'));
  Node(2).HangUp();
  EXPECT_TRUE(WaitFor(3, "Bob Smith has lost the connection."));
  EXPECT_TRUE(Node(2).WaitForExit().has_value());
}

// Each node listens to the bells of its channel, its own node channel and
// its name; a line in a room rings only the room's.
TEST_F(ChatE2e, TheBellsFollowEachNodesChannelAndNameAndGoWithIt) {
  NodeStart start;
  start.config = {"R1ENABLE", "R1TITLE  The Lounge", "R1KEYWRD LOUNGE"};
  Enter(1, kAnn, start);
  Enter(2, kBob, start);
  for (const char* bell : {"ALL", "C0", "C1", "C2", "U416E6E204172626F72", "U426F6220536D697468"}) {
    EXPECT_TRUE(tree_.Exists(std::string("MSGS/NTRBBELL/") + bell)) << bell;
  }
  Type(1, "/JOIN lounge\r");
  ASSERT_TRUE(WaitFor(1, "You have entered The Lounge."));
  Type(2, "/JOIN lounge\r");
  ASSERT_TRUE(WaitFor(1, "Bob Smith has joined this channel."));
  Type(1, "in the lounge\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: in the lounge"));
  EXPECT_TRUE(tree_.Exists("MSGS/NTRBBELL/C251"));
  Type(1, "/QUIT\r");
  ASSERT_TRUE(Node(1).ExitsWith(0));
  EXPECT_FALSE(tree_.Exists("MSGS/NTRBBELL/U416E6E204172626F72"));
  EXPECT_TRUE(tree_.Exists("MSGS/NTRBBELL/U426F6220536D697468"));
}

TEST_F(ChatE2e, CallerInputNeverCarriesACode) {
  Enter(1, kAnn);
  Enter(2, kBob);
  // "@" and control characters are refused at the keyboard.
  Type(1,
       "a@0C@b\x01\x02"
       "c\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: a0Cbc"));
  const int row = RowOf(2, "Ann Arbor: a0Cbc");
  EXPECT_EQ(Node(2).PcAttributeAt(row, 12), Node(2).PcAttributeAt(row, 13));  // no colour code
}

// 10,000 characters without Enter and a flood of 100,000 keys of every
// kind: the line input wraps and drops what it must, and the session goes
// on.
TEST_F(ChatE2e, LongLinesAndFloodsOfKeysAreTakenInStride) {
  Enter(1, kAnn, Unlimited());
  Enter(2, kBob, Unlimited());
  // Typed in pieces, every node read meanwhile, so that no pty fills up.
  auto type = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size(), 1024);
      Type(1, bytes.substr(0, piece));
      bytes.remove_prefix(piece);
    }
  };
  type(std::string(10000, 'x') + "\rafter the long line\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: after the long line", In(kFloodLimit))) << Node(2).Describe();
  // Any byte but Enter, the command mark and the escape that starts a
  // function key, 100,000 of them.
  std::string flood;
  std::uint32_t seed = 1993;
  while (flood.size() < 100000) {
    seed = seed * 1103515245 + 12345;
    const char byte = static_cast<char>(seed >> 24);
    if (byte != '\r' && byte != '/' && byte != '\x1b') {
      flood.push_back(byte);
    }
  }
  type(flood);
  type("\rafter the flood\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: after the flood", In(kFloodLimit))) << Node(2).Describe();
  EXPECT_TRUE(Node(1).running());
  EXPECT_TRUE(Node(2).running());
}

}  // namespace
}  // namespace nbtest

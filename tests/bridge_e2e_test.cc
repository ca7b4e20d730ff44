// natterby-bridge end to end: two BBS trees, each with its bridge on one
// of two linked ngircd and two door nodes, and plain IRC clients beside
// them in the bridged channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/bridged_trees.h"
#include "harness/chat_nodes.h"
#include "harness/older_door.h"
#include "shared/message_format.h"
#include "util/text.h"

namespace nbtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDora = "DORA WEST";

TEST_F(BridgedTreesTest, LinesActionsArrivalsAndWhispersCrossBothWays) {
  IrcClient& eve = Client(0, "eve");
  ASSERT_TRUE(eve.Join(kBridgedChannel));
  StartBridges();
  Enter(kCove, 1, kCarl);
  Enter(kHarbour, 1, kAnn);
  // An arrival, both ways and to the plain client.
  EXPECT_TRUE(WaitFor(kCove, 1, "Ann Arbor of Harbour has joined this channel."));
  EXPECT_TRUE(ClientReads(eve, "NOTICE #natterby :Ann Arbor has arrived."));
  // Bob's node runs a door of an older release, which reads past the
  // bridge's keywords and draws the remote people's lines as any.
  const OlderDoor older = FindOlderDoor();
  Enter(kHarbour, 2, kBob, older.found() ? older.natterby : NATTERBY_PATH);
  Enter(kCove, 2, kDora);
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Dora West of Cove has joined this channel."));

  // Lines.
  Type(kHarbour, 1, "hello from the harbour\r");
  EXPECT_TRUE(WaitFor(kCove, 1, "Ann Arbor of Harbour: hello from the harbour"));
  EXPECT_TRUE(WaitFor(kCove, 2, "Ann Arbor of Harbour: hello from the harbour"));
  EXPECT_TRUE(ClientReads(eve, "PRIVMSG #natterby :<Ann Arbor> hello from the harbour"));
  Type(kCove, 1, "hello from the cove\r");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Carl Jones of Cove: hello from the cove"));
  EXPECT_TRUE(WaitFor(kHarbour, 2, "Carl Jones of Cove: hello from the cove"));

  // Actions.
  Type(kHarbour, 2, "applaud\r");
  EXPECT_TRUE(WaitFor(kCove, 1, "Bob Smith of Harbour applauds loudly."));
  EXPECT_TRUE(ClientReads(eve,
                          "\x01"
                          "ACTION Bob Smith applauds loudly.\x01"));
  Type(kCove, 2, "applaud\r");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Dora West of Cove applauds loudly."));

  // The plain client's line and action reach both trees.
  eve.Say(kBridgedChannel, "hi from plain IRC");
  eve.Act(kBridgedChannel, "waves at everybody");
  for (int board : {kHarbour, kCove}) {
    EXPECT_TRUE(WaitFor(board, 1, "eve of IRC: hi from plain IRC"));
    EXPECT_TRUE(WaitFor(board, 2, "eve of IRC waves at everybody"));
  }

  // Whispers from IRC: from the plain client through the bridge, and the
  // answer to one for a handle nobody here holds.
  eve.Say("HarbourBBS", "Ann Arbor: psst from IRC");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "eve of IRC whispers: psst from IRC"));
  eve.Say("HarbourBBS", "Nobody Here: hello?");
  EXPECT_TRUE(ClientReads(eve, "NOTICE eve :Nobody called Nobody Here is here."));
  // Whispers to remote people: a caller of the other board, through both
  // bridges, and the plain client, as a private message.
  Type(kCove, 1, "/Ann Arbor of Harbour psst from the cove\r");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Carl Jones of Cove whispers: psst from the cove"));
  Type(kHarbour, 1, "/eve of IRC psst, eve\r");
  EXPECT_TRUE(ClientReads(eve, "PRIVMSG eve :<Ann Arbor> psst, eve"));
  // A line after them has reached Bob, who saw no whisper.
  Type(kCove, 1, "after the whispers\r");
  EXPECT_TRUE(WaitFor(kHarbour, 2, "Carl Jones of Cove: after the whispers"));
  EXPECT_EQ(CountOf(kHarbour, 2, "psst"), 0) << Node(kHarbour, 2).Describe();
  EXPECT_EQ(eve.CountLines("PRIVMSG #natterby :<Ann Arbor> psst"), 0);
  // Nothing came back to where it was said, through the other bridge.
  for (int node : {1, 2}) {
    EXPECT_EQ(CountOf(kHarbour, node, "of Harbour"), 0) << Node(kHarbour, node).Describe();
    EXPECT_EQ(CountOf(kCove, node, "of Cove"), 0) << Node(kCove, node).Describe();
  }
  EXPECT_EQ(eve.CountLines("PRIVMSG #natterby :<Ann Arbor> hello from the harbour"), 1);

  // Departures.
  Type(kCove, 2, "/Q\r");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Dora West of Cove has left this channel."));
  EXPECT_TRUE(ClientReads(eve, "NOTICE #natterby :Dora West has left."));

  // The remote people are listed while the bridge lives, and not a moment
  // after it is killed outright: its lock on the bridge file went with it.
  Type(kHarbour, 1, "/USERS\r");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Elsewhere: Carl Jones of Cove in the main channel"));
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Elsewhere: eve of IRC in the main channel"));
  boards_[kHarbour].bridge->Kill(SIGKILL);
  ASSERT_TRUE(boards_[kHarbour].bridge->WaitForExit().has_value());
  Node(kHarbour, 1).ForgetScreen();
  Type(kHarbour, 1, "/USERS\r");
  ASSERT_TRUE(WaitFor(kHarbour, 1, "Node 2: Bob Smith"));
  // A line typed after the list is read after it was drawn whole.
  Type(kHarbour, 1, "after the list\r");
  ASSERT_TRUE(WaitFor(kHarbour, 2, "Ann Arbor: after the list"));
  ASSERT_TRUE(WaitFor(kHarbour, 1, "after the list"));
  EXPECT_EQ(CountOf(kHarbour, 1, "Elsewhere:"), 0) << Node(kHarbour, 1).Describe();
}

TEST_F(BridgedTreesTest, ABridgeWhoseServerDiesComesBackAndLosesNothing) {
  StartBridges();
  Enter(kHarbour, 1, kAnn);
  Enter(kCove, 1, kCarl);
  Type(kCove, 1, "before the outage\r");
  ASSERT_TRUE(WaitFor(kHarbour, 1, "Carl Jones of Cove: before the outage"));
  // natterby-sysop who lists each bridge, its link and whom it relays.
  EXPECT_THAT(Who(kCove), ::testing::HasSubstr("up 1 #natterby")) << Who(kCove);
  EXPECT_THAT(Who(kHarbour), ::testing::HasSubstr("up 1 #natterby")) << Who(kHarbour);

  // Cove's server dies; its bridge tries again with a growing wait. The
  // server comes back only after the third failed try, so that the
  // servers have linked again before the bridge's next one: what the
  // bridge sends then crosses to the other server.
  network_.server(kCove).Kill();
  ASSERT_TRUE(WaitFor(kCove, 1, "The link to IRC is down"));
  Type(kCove, 1, "said while the link is down\r");
  EXPECT_THAT(Who(kCove), ::testing::HasSubstr("down 0 #natterby")) << Who(kCove);
  ASSERT_TRUE(BridgeLogs(kCove, "trying again in 4 s", 1, In(20s)));
  const Deadline back_within = In(30s);
  network_.server(kCove).Start();
  ASSERT_TRUE(network_.WaitLinked());
  ASSERT_TRUE(WaitFor(kCove, 1, "The link to IRC is back.", back_within));
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Carl Jones of Cove: said while the link is down"));
  Type(kCove, 1, "after the link is back\r");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "Carl Jones of Cove: after the link is back"));
  Type(kHarbour, 1, "and the harbour answers\r");
  EXPECT_TRUE(WaitFor(kCove, 1, "Ann Arbor of Harbour: and the harbour answers"));

  // One notice each way, and each line once.
  EXPECT_EQ(CountOf(kCove, 1, "The link to IRC is down"), 1) << Node(kCove, 1).Describe();
  EXPECT_EQ(CountOf(kCove, 1, "The link to IRC is back."), 1) << Node(kCove, 1).Describe();
  EXPECT_EQ(CountOf(kHarbour, 1, "said while the link is down"), 1) << Node(kHarbour, 1).Describe();
  EXPECT_EQ(CountOf(kHarbour, 1, "after the link is back"), 1) << Node(kHarbour, 1).Describe();
  EXPECT_EQ(CountOf(kCove, 1, "and the harbour answers"), 1) << Node(kCove, 1).Describe();
}

// The ring's records, raw, for what reached the tree from one sender.
struct RingLine {
  std::string from;
  std::string text;
};
std::vector<RingLine> RingLinesFrom(const std::string& ring_path, const std::string& from) {
  std::ifstream in(ring_path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<RingLine> lines;
  const auto text_at = [&](std::size_t record, std::size_t field, std::size_t most) {
    const std::size_t at = record + field;
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(bytes[at]), most);
    return bytes.substr(at + 1, length);
  };
  for (std::size_t record = nb::kMessageRecordSize; record + nb::kMessageRecordSize <= bytes.size();
       record += nb::kMessageRecordSize) {
    const std::string name = text_at(record, nb::message_field::kFromName, nb::kMessageNameChars);
    if (name.starts_with(from)) {
      lines.push_back({name, text_at(record, nb::message_field::kText, nb::kMessageTextChars)});
    }
  }
  return lines;
}

class HostileIrcE2e : public BridgedTreesTest {
 protected:
  // The hub reads its clients as fast as they send, so that a flood
  // reaches Cove's server, which keeps its own limits on the bridge.
  HostileIrcE2e() : BridgedTreesTest(/*lax_hub=*/true) {}
};

TEST_F(HostileIrcE2e, NoCodeReachesACallerAndAFloodIsHeldToThePostingLimit) {
  StartBridges();
  Enter(kCove, 1, kCarl);
  IrcClient& mallory = Client(0, "mallory");
  ASSERT_TRUE(mallory.Join(kBridgedChannel));
  IrcClient& trent = Client(1, "trent");
  ASSERT_TRUE(trent.Join(kBridgedChannel));

  const std::string hostile[] = {
      "\x03"
      "04,01red on black\x02 bold\x1d italic\x0f plain \x04"
      "ff0000hex",
      "\x1b[2J\x1b[31mterminal codes\x1b]0;title\x07 @0C@chat code",
      std::string("PRIVMSG #natterby :") + std::string(491, 'x'),  // a 512-byte line
      "invalid \xff\xfe\xc3 UTF-8 and caf\xc3\xa9",
  };
  for (std::size_t n = 0; n < std::size(hostile); ++n) {
    if (n == 2) {
      mallory.SendBytes(hostile[n] + "\r\n");
    } else {
      mallory.Say(kBridgedChannel, hostile[n]);
    }
  }
  // CTCPs: VERSION answered by the bridge, the others dropped.
  mallory.Say("CoveBBS", "\x01VERSION\x01");
  EXPECT_TRUE(ClientReads(mallory, "NOTICE mallory :\x01VERSION natterby-bridge"));
  mallory.Say(kBridgedChannel,
              "\x01"
              "DCC SEND evil 1 2 3\x01");
  mallory.Say(kBridgedChannel, "after the hostile lines");
  ASSERT_TRUE(WaitFor(kCove, 1, "mallory of IRC: after the hostile lines"));
  EXPECT_TRUE(WaitFor(kCove, 1, "caf\xc3\xa9"));  // é is in CP437

  // A hundred lines a second from one user.
  for (int n = 0; n < 100; ++n) {
    mallory.Say(kBridgedChannel, "flood " + std::to_string(n));
    std::this_thread::sleep_for(10ms);
  }
  const auto flood_start = Clock::now();
  ASSERT_TRUE(BridgeLogs(kCove, "dropping lines of mallory of IRC"));
  // The bridge's own line still goes out: its server did not drop it.
  Type(kCove, 1, "still bridged\r");
  EXPECT_TRUE(ClientReads(trent, "PRIVMSG #natterby :<Carl Jones> still bridged"));
  EXPECT_TRUE(ClientReads(mallory, "PRIVMSG #natterby :<Carl Jones> still bridged"));
  EXPECT_FALSE(BridgeLogs(kCove, "is gone", 1, Clock::now()));

  const std::string ring = boards_[kCove].tree.msg_dir() + "NTRBMSGS.DTA";
  const double seconds = std::chrono::duration<double>(Clock::now() - flood_start).count() + 1;
  int flood_lines = 0;
  for (const RingLine& line : RingLinesFrom(ring, "mallory of IRC")) {
    for (unsigned char ch : line.from + line.text) {
      EXPECT_TRUE(nb::IsPlainChar(ch)) << int(ch) << " in \"" << line.text << "\"";
    }
    flood_lines += line.text.starts_with("flood ") ? 1 : 0;
  }
  // POSTRATE's default: 5 lines in any 3 seconds, the lines before the
  // flood counted in.
  EXPECT_LE(flood_lines, 5 + 5 * static_cast<int>(seconds / 3 + 1)) << seconds << " s";
  EXPECT_GE(flood_lines, 1);
}

// What no ngircd lets through, from a server played by the test: a nick
// of escape sequences, control bytes and mIRC codes in it, and lines cut
// off or run over 512 bytes.
TEST_F(BridgedTreesTest, AHostileServersNicksAndLinesReachNoCallerAsCodes) {
  ScriptedIrcServer server;
  server_ports_[kCove] = server.port();
  pumps_.push_back([&server] { server.Pump(); });
  StartBridge(kCove);
  ASSERT_TRUE(WaitUntil([&] { return server.Joined(kBridgedChannel); })) << server.Transcript();
  Enter(kCove, 1, kCarl);
  const std::string evil =
      "\x1b[2J\x1b]0;owned\x07\x03"
      "4evil\x9b"
      "31m";
  server.SendBytes(":" + evil +
                   "!x@y PRIVMSG #natterby :\x1b[5mblink\x1b[0m \x03"
                   "4,1red\r\n");
  server.SendBytes(":" + evil + "!x@y PRIVMSG #natterby :" + std::string(700, 'y') + "\r\n");
  server.SendBytes(":" + evil + "!x@y PRIVMSG " + server.nick() + " :Carl Jones: \x07psst\r\n");
  server.SendBytes(":ok!x@y PRIVMSG #natterby :the last line\r\n");
  ASSERT_TRUE(WaitFor(kCove, 1, "ok of IRC: the last line"));
  // The escapes' bytes are gone; what is left of them shows as text.
  EXPECT_TRUE(WaitFor(kCove, 1, "[2J]0;ownedevil?31 of IRC whispers: psst"));
  EXPECT_TRUE(WaitFor(kCove, 1, "of IRC: [5mblink[0m red"));
  const std::string ring = boards_[kCove].tree.msg_dir() + "NTRBMSGS.DTA";
  int lines = 0;
  for (const RingLine& line : RingLinesFrom(ring, "")) {
    if (line.from.find("of IRC") == std::string::npos) {
      continue;
    }
    ++lines;
    for (unsigned char ch : line.from + line.text) {
      EXPECT_TRUE(nb::IsPlainChar(ch)) << int(ch) << " in " << line.from << ": " << line.text;
    }
  }
  EXPECT_GE(lines, 3);
  EXPECT_EQ(CountOf(kCove, 1, "yyyy"), 0) << "a line over 512 bytes is dropped unread";
}

}  // namespace
}  // namespace nbtest

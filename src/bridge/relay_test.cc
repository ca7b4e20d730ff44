#include "bridge/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shared/message_format.h"
#include "shared/node_format.h"
#include "util/text.h"

namespace nb::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = IrcEvent::Kind;

constexpr int kRoom = 251;

// The IRC side as the relay sees it: what it sent, and lines a test leaves
// unsent as the pacer holds them when the link drops.
class FakeIrc : public IrcSide {
 public:
  void Send(const OutLine& line) override { sent.push_back(line); }
  std::string OwnNick() const override { return "NatBBS"; }
  std::vector<OutLine> TakeUnsent() override { return std::exchange(unsent, {}); }

  // The texts sent to a target, in order, taken.
  std::vector<std::string> TakeSentTo(const std::string& target) {
    std::vector<std::string> texts;
    std::vector<OutLine> rest;
    for (OutLine& line : sent) {
      if (line.target == target) {
        const std::string text =
            line.ctcp.empty() ? line.text : "\x01" + line.ctcp + " " + line.text + "\x01";
        texts.push_back((line.notice ? "NOTICE " : "") + text);
      } else {
        rest.push_back(line);
      }
    }
    sent = rest;
    return texts;
  }

  std::vector<OutLine> sent;
  std::vector<OutLine> unsent;
};

// The tree side: every post as one line of text, the people lists and link
// states by channel.
class FakeTree : public TreeSide {
 public:
  std::vector<LocalEvent> TakeLocal() override { return std::exchange(local, {}); }
  void PostSay(int channel, const std::string& from, std::string_view text) override {
    posts.push_back(Where(channel) + from + ": " + std::string(text));
  }
  void PostAction(int channel, const std::string& from, std::string_view action) override {
    posts.push_back(Where(channel) + "* " + from + " " + std::string(action));
  }
  void PostArrival(int channel, const std::string& who, bool arrived) override {
    posts.push_back(Where(channel) + who + (arrived ? " arrives" : " leaves"));
  }
  bool PostWhisper(const std::string& to, const std::string& from, std::string_view text) override {
    if (!handles.contains(to)) {
      return false;
    }
    posts.push_back(from + " whispers to " + to + ": " + std::string(text));
    return true;
  }
  void PostNotice(int channel, std::string_view text) override {
    posts.push_back(Where(channel) + "notice: " + std::string(text));
  }
  bool IsLocalName(const std::string& name) override { return handles.contains(name); }
  std::vector<std::string> LocalHandles(int channel) override {
    (void)channel;
    return {handles.begin(), handles.end()};
  }
  void SetPeople(int channel, const std::vector<RelayedPerson>& list) override {
    people[channel] = list;
  }
  void SetLinkUp(int channel, bool up) override { linkUp[channel] = up; }

  std::vector<std::string> TakePosts() { return std::exchange(posts, {}); }
  std::vector<std::string> PeopleNames(int channel) {
    std::vector<std::string> names;
    for (const RelayedPerson& person : people[channel]) {
      names.push_back(person.displayName);
    }
    return names;
  }

  std::vector<LocalEvent> local;
  std::vector<std::string> posts;
  std::set<std::string> handles = {"Ann Arbor"};
  std::map<int, std::vector<RelayedPerson>> people;
  std::map<int, bool> linkUp;

 private:
  static std::string Where(int channel) { return channel == kMainChannel ? "" : "[room] "; }
};

class RelayTest : public ::testing::Test {
 protected:
  RelayConfig Config() {
    RelayConfig config;
    config.tag = "Harbour";
    config.channels = {{kMainChannel, "#main"}, {kRoom, "#games"}};
    config.log = [this](std::string_view line) { logged.emplace_back(line); };
    return config;
  }
  void Start(RelayConfig config) {
    relay = std::make_unique<Relay>(std::move(config), irc, tree);
    Irc({Kind::kLinkUp});
    Irc({Kind::kJoined, "#main"});
    Irc({Kind::kJoined, "#games"});
    irc.sent.clear();
  }
  void SetUp() override { Start(Config()); }

  void Irc(IrcEvent event) { relay->OnIrc(event, now); }
  void Said(std::string channel, std::string nick, std::string text) {
    Irc({Kind::kChannelMessage, std::move(channel), std::move(nick), std::move(text)});
  }
  // Another board's bridge in both channels, known by its realname.
  void OtherBridgeJoins(const std::string& nick = "OtherBBS", const std::string& tag = "Cove") {
    Irc({Kind::kRealname, "", nick, "natterby " + tag});
    Irc({Kind::kMemberJoined, "#main", nick});
    Irc({Kind::kMemberJoined, "#games", nick});
  }
  void Local(LocalEvent event) {
    tree.local.push_back(std::move(event));
    relay->OnLocal(now);
  }
  void Advance(int ms) {
    std::int64_t total = MillisecondsOf(now) + ms;
    now.hundredths = static_cast<int>(total % 1000 / 10);
    now.second = static_cast<int>(total / 1000 % 60);
    now.minute = static_cast<int>(total / 60'000 % 60);
    relay->Tick(now);
  }

  DateTime now{2027, 1, 1, 12, 0, 0, 0};
  FakeIrc irc;
  FakeTree tree;
  std::vector<std::string> logged;
  std::unique_ptr<Relay> relay;
};

TEST_F(RelayTest, LinesAndActionsGoBothWays) {
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "hello @0C@there"});
  Local({LocalEvent::Kind::kAction, kRoom, "Ann Arbor", "", "Ann Arbor waves."});
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("<Ann Arbor> hello there"));
  EXPECT_THAT(irc.TakeSentTo("#games"), ElementsAre("\x01"
                                                    "ACTION Ann Arbor waves.\x01"));

  Said("#main", "bob", "hi all");
  Said("#games", "bob",
       "\x01"
       "ACTION grins\x01");
  OtherBridgeJoins();
  Said("#main", "OtherBBS", "<Carl Jones> from the cove");
  Irc({Kind::kChannelNotice, "#games", "OtherBBS", "Here: Carl Jones, Dee"});
  Said("#games", "OtherBBS",
       "\x01"
       "ACTION Carl Jones nods\x01");
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("bob of IRC: hi all", "[room] * bob of IRC grins",
                          "Carl Jones of Cove: from the cove", "[room] * Carl Jones of Cove nods"));
}

TEST_F(RelayTest, ArrivalsGoBothWaysUnlessJoinsAreQuiet) {
  Local({LocalEvent::Kind::kArrival, kMainChannel, "Ann Arbor"});
  Local({LocalEvent::Kind::kDeparture, kRoom, "Ann Arbor"});
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("NOTICE Ann Arbor has arrived."));
  EXPECT_THAT(irc.TakeSentTo("#games"), ElementsAre("NOTICE Ann Arbor has left."));
  Irc({Kind::kMemberJoined, "#main", "bob"});
  Irc({Kind::kMemberLeft, "#main", "bob"});
  Irc({Kind::kMemberJoined, "#games", "eve"});
  Irc({Kind::kMemberLeft, "", "eve"});  // a quit
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("bob of IRC arrives", "bob of IRC leaves", "[room] eve of IRC arrives",
                          "[room] eve of IRC leaves"));

  RelayConfig quiet = Config();
  quiet.quietJoins = true;
  Start(quiet);
  Irc({Kind::kMemberJoined, "#main", "bob"});
  Irc({Kind::kMemberLeft, "#main", "bob"});
  Said("#main", "bob", "still heard");
  EXPECT_THAT(tree.TakePosts(), ElementsAre("bob of IRC: still heard"));
}

TEST_F(RelayTest, WhispersReachOnlyTheirAddressee) {
  Irc({Kind::kNames, "#main", "", "", {"@NatBBS", "+bob", "OtherBBS"}});
  OtherBridgeJoins();
  Irc({Kind::kChannelNotice, "#main", "OtherBBS", "Carl Jones has arrived."});
  irc.sent.clear();
  tree.TakePosts();

  Local({LocalEvent::Kind::kWhisper, 0, "Ann Arbor", "bob of IRC", "psst"});
  Local({LocalEvent::Kind::kWhisper, 0, "Ann Arbor", "carl jones of cove", "hi Carl"});
  EXPECT_THAT(irc.TakeSentTo("bob"), ElementsAre("<Ann Arbor> psst"));
  EXPECT_THAT(irc.TakeSentTo("OtherBBS"), ElementsAre("<Ann Arbor> Carl Jones: hi Carl"));
  EXPECT_THAT(irc.sent, IsEmpty());

  Irc({Kind::kPrivateMessage, "", "bob", "Ann Arbor: back to you"});
  Irc({Kind::kPrivateMessage, "", "OtherBBS", "<Carl Jones> Ann Arbor: and from me"});
  Irc({Kind::kPrivateMessage, "", "bob", "Zed: anyone?"});
  Irc({Kind::kPrivateMessage, "", "bob", "no addressee"});
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("bob of IRC whispers to Ann Arbor: back to you",
                          "Carl Jones of Cove whispers to Ann Arbor: and from me"));
  EXPECT_THAT(irc.TakeSentTo("bob"),
              ElementsAre("NOTICE Nobody called Zed is here.",
                          "NOTICE Write \"Handle: text\" to whisper to a caller here."));
}

TEST_F(RelayTest, RemotePeopleAreListedFromNamesJoinsAndOtherBridges) {
  Irc({Kind::kNames, "#main", "", "", {"@NatBBS", "+bob", "eve"}});
  OtherBridgeJoins();
  // The other bridge hears who is here at once.
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("NOTICE Here: Ann Arbor"));
  Irc({Kind::kChannelNotice, "#main", "OtherBBS", "Here: Carl Jones, Dee"});
  Irc({Kind::kMemberRenamed, "", "eve", "eve2"});
  EXPECT_THAT(tree.PeopleNames(kMainChannel),
              ElementsAre("bob of IRC", "eve2 of IRC", "Carl Jones of Cove", "Dee of Cove"));
  // A bridge that quits takes its callers with it.
  Irc({Kind::kMemberLeft, "", "OtherBBS"});
  EXPECT_THAT(tree.PeopleNames(kMainChannel), ElementsAre("bob of IRC", "eve2 of IRC"));
  EXPECT_THAT(tree.PeopleNames(kRoom), IsEmpty());
}

TEST_F(RelayTest, RemoteNamesAreCleanAndNeverALocalOne) {
  Said("#main", "\x1b[2J\x1b]0;pwn\x07@X", "hi");
  EXPECT_THAT(tree.TakePosts(), ElementsAre("[2J]0;pwnX of IRC: hi"));
  tree.handles.insert("bob of IRC");
  Said("#main", "bob", "who am I");
  EXPECT_THAT(tree.TakePosts(), ElementsAre("bob2 of IRC: who am I"));
}

TEST_F(RelayTest, HostileTextReachesNoCallerAsACode) {
  const std::string hostile[] = {
      "\x03"
      "04,01red\x02 bold\x0f plain",
      "\x1b[31mred\x1b[0m @0C@ @X",
      std::string("nul\0inside", 10),
      std::string(600, 'x'),
      "\xff\xfe broken \xc3",
  };
  for (const std::string& text : hostile) {
    Said("#main", "\x1b[1mbad", text);
  }
  for (const std::string& post : tree.TakePosts()) {
    for (unsigned char ch : post) {
      EXPECT_TRUE(IsPlainChar(ch)) << int(ch) << " in " << post;
    }
  }
  // CTCPs other than ACTION: VERSION answered, the rest dropped.
  Irc({Kind::kPrivateMessage, "", "eve", "\x01VERSION\x01"});
  Irc({Kind::kPrivateMessage, "", "eve", "\x01PING 123\x01"});
  Irc({Kind::kPrivateMessage, "", "eve",
       "\x01"
       "DCC SEND x 1 2 3\x01"});
  Said("#main", "eve", "\x01TIME\x01");
  EXPECT_THAT(irc.TakeSentTo("eve"), ElementsAre("NOTICE \x01VERSION natterby-bridge\x01"));
  EXPECT_THAT(irc.sent, IsEmpty());
  EXPECT_THAT(tree.TakePosts(), IsEmpty());
}

TEST_F(RelayTest, ARemoteSpeakerIsHeldToThePostingLimit) {
  for (int n = 0; n < 100; ++n) {
    Said("#main", "flooder", "line " + std::to_string(n));
  }
  Said("#main", "bob", "not held by the flood");
  // The burst (5 in 3 seconds) now, 20 more waiting, the rest dropped once.
  std::vector<std::string> posts = tree.TakePosts();
  ASSERT_EQ(posts.size(), 6u);
  EXPECT_EQ(posts[4], "flooder of IRC: line 4");
  EXPECT_EQ(posts[5], "bob of IRC: not held by the flood");
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.starts_with("dropping"); }),
            1);
  EXPECT_GT(relay->MillisecondsUntilDue(now), 0);
  Advance(relay->MillisecondsUntilDue(now));
  posts = tree.TakePosts();
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[0], "flooder of IRC: line 5");
  for (int step = 0; step < 10; ++step) {
    Advance(3000);
  }
  posts = tree.TakePosts();
  ASSERT_EQ(posts.size(), 15u);
  EXPECT_EQ(posts.back(), "flooder of IRC: line 24");
  EXPECT_EQ(relay->MillisecondsUntilDue(now), -1);
}

TEST_F(RelayTest, ALinkDownAndBackIsToldOnceAndHoldsLinesInOrder) {
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "sent"});
  irc.unsent = irc.sent;  // the pacer had not written it yet
  irc.sent.clear();
  Irc({Kind::kLinkDown});
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "while down"});
  Irc({Kind::kLinkUp});
  Irc({Kind::kLinkDown});  // the first try failed
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "still down"});
  EXPECT_THAT(irc.sent, IsEmpty());
  EXPECT_FALSE(tree.linkUp[kMainChannel]);

  Irc({Kind::kLinkUp});
  Irc({Kind::kJoined, "#main"});
  Irc({Kind::kJoined, "#games"});
  EXPECT_THAT(irc.TakeSentTo("#main"),
              ElementsAre("NOTICE Here: Ann Arbor", "<Ann Arbor> sent", "<Ann Arbor> while down",
                          "<Ann Arbor> still down"));
  const std::string down =
      "notice: The link to IRC is down: what is said here waits for it up to a minute.";
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre(down, "[room] " + down, "notice: The link to IRC is back.",
                          "[room] notice: The link to IRC is back."));
  EXPECT_TRUE(tree.linkUp[kMainChannel]);
}

TEST_F(RelayTest, LinesHeldAMinuteAreDroppedWithALogLine) {
  Irc({Kind::kLinkDown});
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "old"});
  Advance(30'000);
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "newer"});
  EXPECT_EQ(relay->MillisecondsUntilDue(now), 30'000);
  Advance(30'000);
  EXPECT_THAT(logged.back(), "dropped 1 lines that waited a minute for the link to IRC");
  Irc({Kind::kLinkUp});
  Irc({Kind::kJoined, "#main"});
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("NOTICE Here: Ann Arbor", "<Ann Arbor> newer"));
}

}  // namespace
}  // namespace nb::bridge

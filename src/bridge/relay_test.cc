#include "bridge/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shared/node_format.h"
#include "util/text.h"

namespace nb::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = irc::EventKind;

constexpr int kRoom = 251;

// The IRC side as the relay sees it: the members of each channel, what it
// sent, and a line a test leaves unsent as the pacer holds it when the
// link drops.
class FakeIrc : public IrcSide {
 public:
  bool ReadyToSend() const override { return true; }
  void Send(const OutLine& line) override { sent.push_back(line); }
  std::optional<OutLine> TakeUnsent() override { return std::exchange(unsent, std::nullopt); }
  std::string OwnNick() const override { return "NatBBS"; }
  std::vector<irc::Member> Members(const std::string& channel) const override {
    const auto found = members.find(channel);
    return found == members.end() ? std::vector<irc::Member>{} : found->second;
  }
  std::optional<irc::Member> MemberOf(const std::string& nick) const override {
    for (const auto& [channel, list] : members) {
      for (const irc::Member& member : list) {
        if (member.nick == nick) {
          return member;
        }
      }
    }
    return std::nullopt;
  }

  void Add(const std::string& channel, const std::string& nick, const std::string& tag = "") {
    members[channel].push_back({nick, tag.empty() ? "someone" : "natterby " + tag, tag});
  }
  void Remove(const std::string& channel, const std::string& nick) {
    std::erase_if(members[channel], [&](const irc::Member& m) { return m.nick == nick; });
  }

  // The texts sent to a target, in order, taken.
  std::vector<std::string> TakeSentTo(const std::string& target) {
    std::vector<std::string> texts;
    std::vector<OutLine> rest;
    for (OutLine& line : sent) {
      if (line.target != target) {
        rest.push_back(line);
      } else if (line.kind == OutLine::Kind::kAct) {
        texts.push_back("ACTION " + line.text);
      } else {
        texts.push_back((line.kind == OutLine::Kind::kNotice ? "NOTICE " : "") + line.text);
      }
    }
    sent = rest;
    return texts;
  }

  std::vector<OutLine> sent;
  std::optional<OutLine> unsent;
  std::map<std::string, std::vector<irc::Member>> members;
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
  void PostNotice(int channel, const std::string& from, std::string_view text) override {
    posts.push_back(Where(channel) + "notice: " + std::string(text));
    noticeFrom = from;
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
  std::string noticeFrom;  // who said the last notice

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
    ComeUp();
    irc.sent.clear();
  }
  void ComeUp() {
    Irc({Kind::kRegistered, "", "", "NatBBS"});
    Irc({Kind::kJoined, "#main", "", ""});
    Irc({Kind::kJoined, "#games", "", ""});
  }
  void SetUp() override { Start(Config()); }

  void Irc(irc::Event event) { relay->OnIrc(event, now); }
  void Said(const std::string& channel, const std::string& nick, const std::string& text) {
    Irc({Kind::kLine, channel, nick, text});
  }
  void Joins(const std::string& channel, const std::string& nick, const std::string& tag = "") {
    irc.Add(channel, nick, tag);
    Irc({Kind::kMemberJoined, channel, nick, ""});
  }
  void Leaves(const std::string& channel, const std::string& nick) {
    irc.Remove(channel, nick);
    Irc({Kind::kMemberLeft, channel, nick, ""});
  }
  // Another board's bridge in both channels, known by its realname.
  void OtherBridgeJoins(const std::string& nick = "OtherBBS", const std::string& tag = "Cove") {
    Joins("#main", nick, tag);
    Joins("#games", nick, tag);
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
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "hello there"});
  Local({LocalEvent::Kind::kAction, kRoom, "Ann Arbor", "", "Ann Arbor waves."});
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("<Ann Arbor> hello there"));
  EXPECT_THAT(irc.TakeSentTo("#games"), ElementsAre("ACTION Ann Arbor waves."));

  Said("#main", "bob", "hi all");
  Irc({Kind::kAction, "#games", "bob", "grins"});
  OtherBridgeJoins();
  Said("#main", "OtherBBS", "<Carl Jones> from the cove");
  Irc({Kind::kNotice, "#games", "OtherBBS", "Here: Carl Jones, Dee"});
  Irc({Kind::kAction, "#games", "OtherBBS", "Carl Jones nods"});
  Irc({Kind::kAction, "#games", "OtherBBS", "Eve shrugs"});  // a handle not listed
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("bob of IRC: hi all", "[room] * bob of IRC grins",
                          "Carl Jones of Cove: from the cove", "[room] * Carl Jones of Cove nods",
                          "[room] * Eve of Cove shrugs"));
}

TEST_F(RelayTest, ArrivalsGoBothWaysUnlessJoinsAreQuiet) {
  Local({LocalEvent::Kind::kArrival, kMainChannel, "Ann Arbor"});
  Local({LocalEvent::Kind::kDeparture, kRoom, "Ann Arbor"});
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("NOTICE Ann Arbor has arrived."));
  EXPECT_THAT(irc.TakeSentTo("#games"), ElementsAre("NOTICE Ann Arbor has left."));
  Joins("#main", "bob");
  Leaves("#main", "bob");
  OtherBridgeJoins();
  Irc({Kind::kNotice, "#games", "OtherBBS", "Carl Jones has arrived."});
  Irc({Kind::kNotice, "#games", "OtherBBS", "Carl Jones has left."});
  Leaves("#games", "OtherBBS");  // no notice for a bridge itself
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("bob of IRC arrives", "bob of IRC leaves",
                          "[room] Carl Jones of Cove arrives", "[room] Carl Jones of Cove leaves"));

  RelayConfig quiet = Config();
  quiet.quietJoins = true;
  Start(quiet);
  Joins("#main", "eve");
  Leaves("#main", "eve");
  Said("#main", "eve", "still heard");
  EXPECT_THAT(tree.TakePosts(), ElementsAre("eve of IRC: still heard"));
}

TEST_F(RelayTest, WhispersReachOnlyTheirAddressee) {
  Joins("#main", "bob");
  OtherBridgeJoins();
  Irc({Kind::kNotice, "#main", "OtherBBS", "Carl Jones has arrived."});
  irc.sent.clear();
  tree.TakePosts();

  Local({LocalEvent::Kind::kWhisper, 0, "Ann Arbor", "bob of IRC", "psst"});
  Local({LocalEvent::Kind::kWhisper, 0, "Ann Arbor", "carl jones of cove", "hi Carl"});
  Local({LocalEvent::Kind::kWhisper, 0, "Ann Arbor", "gone of IRC", "lost"});
  EXPECT_THAT(irc.TakeSentTo("bob"), ElementsAre("<Ann Arbor> psst"));
  EXPECT_THAT(irc.TakeSentTo("OtherBBS"), ElementsAre("<Ann Arbor> Carl Jones: hi Carl"));
  EXPECT_THAT(irc.sent, IsEmpty());

  Said("", "bob", "Ann Arbor: back to you");
  Said("", "OtherBBS", "<Carl Jones> Ann Arbor: and from me");
  Said("", "bob", "Zed: anyone?");
  Said("", "bob", "no addressee");
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("bob of IRC whispers to Ann Arbor: back to you",
                          "Carl Jones of Cove whispers to Ann Arbor: and from me"));
  EXPECT_THAT(irc.TakeSentTo("bob"),
              ElementsAre("NOTICE Nobody called Zed is here.",
                          "NOTICE Write \"Handle: text\" to whisper to a caller here."));
}

TEST_F(RelayTest, RemotePeopleAreListedFromMembersAndOtherBridges) {
  Joins("#main", "bob");
  Joins("#main", "eve");
  OtherBridgeJoins();
  // The other bridge hears who is here at once.
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("NOTICE Here: Ann Arbor"));
  Irc({Kind::kNotice, "#main", "OtherBBS", "Here: Carl Jones, Dee"});
  irc.members["#main"][1].nick = "eve2";
  Irc({Kind::kMemberRenamed, "#main", "eve", "eve2"});
  EXPECT_THAT(tree.PeopleNames(kMainChannel),
              ElementsAre("bob of IRC", "eve2 of IRC", "Carl Jones of Cove", "Dee of Cove"));
  // A bridge that leaves takes its callers with it.
  Leaves("#main", "OtherBBS");
  EXPECT_THAT(tree.PeopleNames(kMainChannel), ElementsAre("bob of IRC", "eve2 of IRC"));
  EXPECT_THAT(tree.PeopleNames(kRoom), IsEmpty());
  // A member whose realname comes later turns out to be a bridge.
  irc.Add("#games", "LateBBS");
  Irc({Kind::kMemberJoined, "#games", "LateBBS", ""});
  irc.members["#games"].back() = {"LateBBS", "natterby Late", "Late"};
  irc.sent.clear();
  Irc({Kind::kMemberIdentified, "#games", "LateBBS", "natterby Late"});
  EXPECT_THAT(irc.TakeSentTo("#games"), ElementsAre("NOTICE Here: Ann Arbor"));
  EXPECT_THAT(tree.PeopleNames(kRoom), IsEmpty());
}

// A bridge is trusted only while it is in one of our channels: whoever
// takes its nick after it went is a plain IRC user.
TEST_F(RelayTest, ADepartedBridgesNickIsNotTrustedAgain) {
  OtherBridgeJoins();
  Irc({Kind::kMemberIdentified, "#main", "OtherBBS", "natterby Cove"});
  Irc({Kind::kMemberIdentified, "#games", "OtherBBS", "natterby Cove"});
  Irc({Kind::kNotice, "#main", "OtherBBS", "Here: Carl Jones"});
  Leaves("#games", "OtherBBS");  // still in #main: still its callers' bridge
  Said("#main", "OtherBBS", "<Carl Jones> still here");
  EXPECT_THAT(tree.PeopleNames(kMainChannel), ElementsAre("Carl Jones of Cove"));
  Leaves("#main", "OtherBBS");
  Joins("#main", "OtherBBS");  // someone else, with a plain realname
  Said("#main", "OtherBBS", "<Ann> hi");
  Irc({Kind::kAction, "#main", "OtherBBS", "Carl Jones waves"});
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("Carl Jones of Cove: still here", "OtherBBS of IRC arrives",
                          "OtherBBS of IRC: <Ann> hi", "* OtherBBS of IRC Carl Jones waves"));
  EXPECT_THAT(tree.PeopleNames(kMainChannel), ElementsAre("OtherBBS of IRC"));

  // Kicked from the one channel we shared with it: gone as well.
  OtherBridgeJoins("KickBBS", "Bay");
  Irc({Kind::kMemberIdentified, "#games", "KickBBS", "natterby Bay"});
  Leaves("#main", "KickBBS");
  Irc({Kind::kKicked, "#games", "op", "bye"});
  irc.members["#games"].clear();
  irc.Add("#main", "KickBBS");
  Irc({Kind::kMemberJoined, "#main", "KickBBS", ""});
  tree.TakePosts();
  Said("#main", "KickBBS", "<Ann> hi");
  EXPECT_THAT(tree.TakePosts(), ElementsAre("KickBBS of IRC: <Ann> hi"));
}

TEST_F(RelayTest, RemoteNamesAreCleanAndNeverALocalOne) {
  Said("#main", "\x1b[2J\x1b]0;pwn\x07@X", "hi\x1b[31m there\x07");
  tree.handles.insert("bob of IRC");
  Said("#main", "bob", "who am I");
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre("[2J]0;pwnX of IRC: hi[31m there", "bob2 of IRC: who am I"));
}

// Nicks come from the session as the server spells them: in UTF-8, which
// the chat shows in CP437 as it shows texts.
TEST_F(RelayTest, ANickInUtf8ShowsInTheChatsCodePage) {
  Said("#main", "Jos\xc3\xa9", "hola");
  Said("#main",
       "x\x9b"
       "31m",
       "8-bit CSI");
  EXPECT_THAT(tree.TakePosts(), ElementsAre("Jos\x82 of IRC: hola", "x?31m of IRC: 8-bit CSI"));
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
  irc.unsent = irc.sent.back();  // the pacer had not written it yet
  irc.sent.clear();
  relay->OnLinkDown(now);
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "while down"});
  Irc({Kind::kRegistered, "", "", "NatBBS"});
  relay->OnLinkDown(now);  // the first try failed before joining
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "still down"});
  EXPECT_THAT(irc.sent, IsEmpty());
  EXPECT_FALSE(tree.linkUp[kMainChannel]);

  ComeUp();
  EXPECT_THAT(irc.TakeSentTo("#main"),
              ElementsAre("<Ann Arbor> sent", "<Ann Arbor> while down", "<Ann Arbor> still down",
                          "NOTICE Here: Ann Arbor"));
  const std::string down =
      "notice: The link to IRC is down: what is said here waits for it up to a minute.";
  EXPECT_THAT(tree.TakePosts(),
              ElementsAre(down, "[room] " + down, "notice: The link to IRC is back.",
                          "[room] notice: The link to IRC is back."));
  EXPECT_TRUE(tree.linkUp[kMainChannel]);
}

// The notices' sender is never a caller's handle, one held before the
// bridge started or taken while it runs.
TEST_F(RelayTest, TheLinkNoticesAreNeverSaidUnderACallersName) {
  relay->OnLinkDown(now);
  EXPECT_EQ(tree.noticeFrom, "Bridge of Harbour");
  ComeUp();
  tree.handles.insert("Bridge of Harbour");
  relay->OnLinkDown(now);
  EXPECT_EQ(tree.noticeFrom, "Bridge2 of Harbour");
  tree.handles.insert("Bridge2 of Harbour");
  ComeUp();
  EXPECT_EQ(tree.noticeFrom, "Bridge3 of Harbour");
  for (int n = 3; n <= 99; ++n) {
    tree.handles.insert("Bridge" + std::to_string(n) + " of Harbour");
  }
  tree.TakePosts();
  relay->OnLinkDown(now);
  EXPECT_THAT(tree.TakePosts(), IsEmpty());
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.starts_with("no free name"); }),
            2);
}

TEST_F(RelayTest, LinesHeldAMinuteAreDroppedWithALogLine) {
  relay->OnLinkDown(now);
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "old"});
  Advance(30'000);
  Local({LocalEvent::Kind::kSay, kMainChannel, "Ann Arbor", "", "newer"});
  EXPECT_EQ(relay->MillisecondsUntilDue(now), 30'000);
  Advance(30'000);
  EXPECT_EQ(logged.back(), "dropped 1 lines that waited a minute for the link to IRC");
  ComeUp();
  EXPECT_THAT(irc.TakeSentTo("#main"), ElementsAre("<Ann Arbor> newer", "NOTICE Here: Ann Arbor"));
}

}  // namespace
}  // namespace nb::bridge

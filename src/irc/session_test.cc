#include "irc/session.h"

#include <gtest/gtest.h>

namespace nb::irc {
namespace {

using Lines = std::vector<std::string>;

// A session on a fake clock, fed scripted server lines; what it sends is
// read back with the pacer's waits run through.
class IrcSessionTest : public testing::Test {
 protected:
  static SessionSettings Settings() {
    SessionSettings settings;
    settings.nick = "Bridge";
    settings.realname = BridgeRealname("Harbour");
    settings.channels = {"#main", "#Room1"};
    return settings;
  }

  void Start(SessionSettings settings = Settings()) {
    session_ = std::make_unique<Session>(std::move(settings));
    session_->Start(now_);
  }

  // One line as the server sends it, CR LF added.
  std::vector<Event> ServerSays(const std::string& line) {
    std::vector<Event> events = session_->Receive(line + "\r\n", now_);
    seen_.insert(seen_.end(), events.begin(), events.end());
    return events;
  }

  // Everything the session has to send, without the line ends, taking
  // each line as soon as the pacer lets it go.
  Lines Sent() {
    Lines lines;
    while (std::optional<Millis> due = session_->OutputDue(now_)) {
      now_ = std::max(now_, *due);
      std::optional<std::string> line = session_->NextOutput(now_);
      EXPECT_TRUE(line.has_value());
      EXPECT_EQ(line->substr(line->size() - 2), "\r\n");
      lines.push_back(line->substr(0, line->size() - 2));
    }
    return lines;
  }

  void AdvanceSeconds(int seconds) { now_ += Millis(seconds * 1000); }

  std::vector<Event> Tick() {
    std::vector<Event> events = session_->Tick(now_);
    seen_.insert(seen_.end(), events.begin(), events.end());
    return events;
  }

  // Registered and in #main with Ann and Bob, Bob another bridge.
  void RegisterAndJoin() {
    Start();
    Sent();
    ServerSays(":irc.test 001 Bridge :Welcome");
    ServerSays(":Bridge!natterby@host JOIN #main");
    ServerSays(":irc.test 353 Bridge = #main :@Bridge Ann +Bob");
    ServerSays(":irc.test 366 Bridge #main :End of NAMES list");
    ServerSays(":irc.test 352 Bridge #main ann h irc.test Ann H :0 Ann Smith");
    ServerSays(":irc.test 352 Bridge #main bob h irc.test Bob H :0 natterby Mill");
    ServerSays(":irc.test 315 Bridge #main :End of WHO list");
    Sent();
    seen_.clear();
  }

  std::vector<std::string> MemberNicks(const std::string& channel) const {
    std::vector<std::string> nicks;
    for (const Member& member : session_->Members(channel)) {
      nicks.push_back(member.nick);
    }
    return nicks;
  }

  Millis now_{1000000};
  std::unique_ptr<Session> session_;
  std::vector<Event> seen_;
};

TEST_F(IrcSessionTest, RegistersAndJoinsItsChannels) {
  Start();
  EXPECT_EQ(Sent(), (Lines{"NICK Bridge", "USER natterby 0 * :natterby Harbour"}));
  EXPECT_FALSE(session_->registered());
  EXPECT_FALSE(session_->Say("#main", "too early"));
  EXPECT_EQ(ServerSays(":irc.test 001 Bridge :Welcome to the network"),
            (std::vector<Event>{{EventKind::kRegistered, "", "", "Bridge"}}));
  EXPECT_TRUE(session_->registered());
  EXPECT_EQ(Sent(), Lines{"JOIN #main,#Room1"});
  EXPECT_TRUE(ServerSays(":Bridge!natterby@host JOIN :#room1").empty());
  EXPECT_FALSE(session_->InChannel("#room1"));  // only once the names are known
  ServerSays(":irc.test 353 Bridge @ #room1 :@Bridge");
  EXPECT_EQ(ServerSays(":irc.test 366 Bridge #room1 :End"),
            (std::vector<Event>{{EventKind::kJoined, "#Room1", "", ""}}));
  EXPECT_TRUE(session_->InChannel("#ROOM1"));
  EXPECT_TRUE(session_->Members("#room1").empty());
  EXPECT_EQ(Sent(), Lines{"WHO #Room1"});
}

TEST_F(IrcSessionTest, ManyChannelsJoinInLinesThatFit) {
  SessionSettings settings = Settings();
  settings.channels.clear();
  for (char letter = 'a'; letter < 'a' + 12; ++letter) {
    settings.channels.push_back("#" + std::string(49, letter));  // 50 bytes each
  }
  Start(settings);
  Sent();
  ServerSays(":irc.test 001 Bridge :Welcome");
  const Lines sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), std::string("JOIN ").size() + 9 * 51 - 1);
  EXPECT_EQ(sent[1], "JOIN " + settings.channels[9] + "," + settings.channels[10] + "," +
                         settings.channels[11]);
}

TEST_F(IrcSessionTest, ServerPasswordGoesFirstAndNeverToALog) {
  SessionSettings settings = Settings();
  settings.password = "s3cret";
  Start(settings);
  const Lines sent = Sent();
  EXPECT_EQ(sent, (Lines{"PASS s3cret", "NICK Bridge", "USER natterby 0 * :natterby Harbour"}));
  EXPECT_EQ(RedactedForLog(sent[0] + "\r\n"), "PASS ***");
  EXPECT_EQ(RedactedForLog("NICK Bridge\r\n"), "NICK Bridge");
}

TEST_F(IrcSessionTest, TakenNicksAreVariedUntilOneIsFree) {
  Start();
  Sent();
  Lines tried;
  for (int i = 0; i < 3; ++i) {
    ServerSays(":irc.test 433 * " + session_->nick() + " :Nickname already in use");
    const Lines sent = Sent();
    tried.insert(tried.end(), sent.begin(), sent.end());
  }
  EXPECT_EQ(tried, (Lines{"NICK Bridge_", "NICK Bridge2", "NICK Bridge3"}));
  ServerSays(":irc.test 001 Bridge3 :Welcome");
  EXPECT_EQ(session_->nick(), "Bridge3");
  Sent();
  ServerSays(":irc.test 433 Bridge3 Other :Nickname already in use");
  EXPECT_EQ(Sent(), Lines{});  // a registered session keeps its nick
}

TEST_F(IrcSessionTest, NoFreeNickIsAnError) {
  Start();
  for (int i = 0; i < 31; ++i) {
    ServerSays(":irc.test 433 * x :Nickname already in use");
  }
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].kind, EventKind::kError);
}

TEST_F(IrcSessionTest, PingIsAnsweredBeforeAnythingHeld) {
  RegisterAndJoin();
  for (int i = 0; i < 8; ++i) {
    session_->Say("#main", "line " + std::to_string(i));
  }
  ServerSays("PING :irc.test");
  EXPECT_EQ(Sent().front(), "PONG irc.test");
}

TEST_F(IrcSessionTest, QuietLinkIsAskedAndThenGivenUp) {
  RegisterAndJoin();
  ServerSays(":irc.test NOTICE Bridge :last heard now");
  AdvanceSeconds(89);
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(Sent(), Lines{});
  AdvanceSeconds(1);
  Tick();
  EXPECT_EQ(Sent(), Lines{"PING natterby"});
  AdvanceSeconds(30);
  ServerSays(":irc.test PONG irc.test :natterby");  // heard from again
  AdvanceSeconds(89);
  EXPECT_TRUE(Tick().empty());
  AdvanceSeconds(1);
  Tick();
  EXPECT_EQ(Sent(), Lines{"PING natterby"});
  AdvanceSeconds(59);
  EXPECT_TRUE(Tick().empty());
  AdvanceSeconds(1);
  ASSERT_EQ(Tick().size(), 1u);
  EXPECT_EQ(seen_.back().kind, EventKind::kError);
}

TEST_F(IrcSessionTest, RegistrationThatNeverEndsIsAnError) {
  Start();
  AdvanceSeconds(59);
  EXPECT_TRUE(Tick().empty());
  AdvanceSeconds(1);
  ASSERT_EQ(Tick().size(), 1u);
  EXPECT_EQ(seen_.back().kind, EventKind::kError);
}

TEST_F(IrcSessionTest, NamesAndWhoGiveTheMembersAndTheirRealnames) {
  Start();
  Sent();
  ServerSays(":irc.test 001 Bridge :Welcome");
  ServerSays(":Bridge!natterby@host JOIN #main");
  ServerSays(":irc.test 353 Bridge = #main :@Bridge Ann +Bob");
  ServerSays(":irc.test 353 Bridge = #main :%Cy ~Dee");  // a second line of names
  ServerSays(":irc.test 366 Bridge #main :End of NAMES list");
  EXPECT_EQ(MemberNicks("#main"), (Lines{"Ann", "Bob", "Cy", "Dee"}));
  seen_.clear();
  ServerSays(":irc.test 352 Bridge #main ann h irc.test Ann H :0 Ann Smith");
  ServerSays(":irc.test 352 Bridge #main bob h irc.test Bob H :3 natterby Mill");
  ServerSays(":irc.test 352 Bridge #main bob h irc.test Bob H :3 natterby Mill");  // again
  ServerSays(":irc.test 352 Bridge #main x h irc.test Stranger H :0 not here");
  ServerSays(":irc.test 315 Bridge #main :End of WHO list");
  EXPECT_EQ(seen_,
            (std::vector<Event>{{EventKind::kMemberIdentified, "#main", "Ann", "Ann Smith"},
                                {EventKind::kMemberIdentified, "#main", "Bob", "natterby Mill"}}));
  const std::vector<Member> members = session_->Members("#main");
  EXPECT_EQ(members[0].realname, "Ann Smith");
  EXPECT_EQ(members[0].bridge_tag, "");
  EXPECT_EQ(members[1].bridge_tag, "Mill");
  EXPECT_EQ(members[2].realname, "");  // WHO did not say
  EXPECT_EQ(session_->MemberOf("bob")->bridge_tag, "Mill");
  EXPECT_EQ(session_->MemberOf("Stranger"), std::nullopt);
}

TEST_F(IrcSessionTest, ArrivalsDeparturesAndRenames) {
  RegisterAndJoin();
  struct Step {
    std::string line;
    std::vector<Event> events;
    Lines members_after;
  } steps[] = {
      {":Cy!cy@h JOIN #main",
       {{EventKind::kMemberJoined, "#main", "Cy", ""}},
       {"Ann", "Bob", "Cy"}},
      {":Cy!cy@h PART #main :off to bed",
       {{EventKind::kMemberLeft, "#main", "Cy", "off to bed"}},
       {"Ann", "Bob"}},
      {":Ann!ann@h NICK :Annie",
       {{EventKind::kMemberRenamed, "#main", "Ann", "Annie"}},
       {"Annie", "Bob"}},
      {":Op!op@h KICK #main Annie :behave",
       {{EventKind::kMemberLeft, "#main", "Annie", "behave"}},
       {"Bob"}},
      {":Bob!bob@h QUIT :Ping timeout",
       {{EventKind::kMemberLeft, "#main", "Bob", "Ping timeout"}},
       {}},
      {":Nobody!n@h PART #main", {}, {}},    // never was here
      {":Eve!e@h JOIN #elsewhere", {}, {}},  // not a channel of ours
  };
  for (const Step& step : steps) {
    EXPECT_EQ(ServerSays(step.line), step.events) << step.line;
    EXPECT_EQ(MemberNicks("#main"), step.members_after) << step.line;
  }
  EXPECT_EQ(session_->MemberOf("Bob"), std::nullopt);  // gone everywhere: forgotten
}

// A nick that went and came back, or that a bridge left by renaming, is
// someone new: no realname until WHO tells one.
TEST_F(IrcSessionTest, ANickTakenAgainKeepsNoOldRealname) {
  RegisterAndJoin();
  ServerSays(":Bob!bob@h QUIT :gone");
  ServerSays(":Bob!x@elsewhere JOIN #main");
  ASSERT_TRUE(session_->MemberOf("Bob").has_value());
  EXPECT_EQ(session_->MemberOf("Bob")->bridge_tag, "");
  EXPECT_EQ(session_->MemberOf("Bob")->realname, "");

  ServerSays(":irc.test 352 Bridge #main bob h irc.test Bob H :0 natterby Mill");
  ServerSays(":Bob!bob@h NICK :Mill");
  ServerSays(":Bob!y@other JOIN #main");
  EXPECT_EQ(session_->MemberOf("Mill")->bridge_tag, "Mill");
  EXPECT_EQ(session_->MemberOf("Bob")->bridge_tag, "");
}

TEST_F(IrcSessionTest, ArrivalsAskWhoOneAtATime) {
  RegisterAndJoin();
  ServerSays(":Cy!cy@h JOIN #main");
  ServerSays(":Dee!d@h JOIN #main");
  ServerSays(":Eve!e@h JOIN #main");
  ServerSays(":Dee!d@h PART #main");
  ServerSays(":Dee!d@h JOIN #main");  // asked for once only
  EXPECT_EQ(Sent(), Lines{"WHO Cy"});
  ServerSays(":irc.test 352 Bridge #main cy h irc.test Cy H :0 natterby Dock");
  ServerSays(":irc.test 315 Bridge Cy :End of WHO list");
  EXPECT_EQ(session_->MemberOf("cy")->bridge_tag, "Dock");
  EXPECT_EQ(Sent(), Lines{"WHO Dee"});
  ServerSays(":irc.test 315 Bridge Someone :End of WHO list");  // not ours
  EXPECT_EQ(Sent(), Lines{});
  // A WHO the server never answers is given up after half a minute.
  AdvanceSeconds(20);
  Tick();
  EXPECT_EQ(Sent(), Lines{});
  AdvanceSeconds(10);
  Tick();
  EXPECT_EQ(Sent(), Lines{"WHO Eve"});
  ServerSays(":irc.test 315 Bridge eve :End of WHO list");
  EXPECT_EQ(Sent(), Lines{});
}

TEST_F(IrcSessionTest, KickedSessionGoesBackIn) {
  RegisterAndJoin();
  EXPECT_EQ(ServerSays(":Op!op@h KICK #main Bridge :\00304no bots"),
            (std::vector<Event>{{EventKind::kKicked, "#main", "Op", "no bots"}}));
  EXPECT_FALSE(session_->InChannel("#main"));
  EXPECT_TRUE(session_->Members("#main").empty());
  EXPECT_EQ(session_->MemberOf("Ann"), std::nullopt);
  EXPECT_EQ(Sent(), Lines{"JOIN #main"});
  EXPECT_EQ(
      ServerSays(":irc.test 474 Bridge #main :Cannot join channel (+b)"),
      (std::vector<Event>{{EventKind::kJoinFailed, "#main", "", "474 Cannot join channel (+b)"}}));
}

TEST_F(IrcSessionTest, LinesActionsAndNoticesFromPeople) {
  RegisterAndJoin();
  struct Case {
    std::string line;
    std::vector<Event> events;
  } cases[] = {
      {":Ann!ann@h PRIVMSG #main :hello \xc3\xa9t\xc3\xa9",
       {{EventKind::kLine, "#main", "Ann", "hello \x82t\x82"}}},
      {":Ann!ann@h PRIVMSG #MAIN :\00304,01red\x0f text",
       {{EventKind::kLine, "#main", "Ann", "red text"}}},
      {":Ann!ann@h PRIVMSG Bridge :psst", {{EventKind::kLine, "", "Ann", "psst"}}},
      {":Ann!ann@h PRIVMSG #main :\001ACTION waves\001",
       {{EventKind::kAction, "#main", "Ann", "waves"}}},
      {":Ann!ann@h NOTICE #main :heads up", {{EventKind::kNotice, "#main", "Ann", "heads up"}}},
      {":Ann!ann@h NOTICE bridge :to you", {{EventKind::kNotice, "", "Ann", "to you"}}},
      {":irc.test NOTICE Bridge :*** server notice", {}},
      {":Ann!ann@h NOTICE Bridge :\001VERSION other\001", {}},  // a reply we never asked for
      {":Bridge!natterby@h PRIVMSG #main :our own echo", {}},
      {":Ann!ann@h PRIVMSG #elsewhere :not ours", {}},
      {":Ann!ann@h PRIVMSG Someone :not to us", {}},
      {":Ann!ann@h PRIVMSG #main", {}},
      {":Ann!ann@h PRIVMSG #main :\001DCC SEND x 1 2 3\001", {}},  // other requests dropped
      // A nick full of escapes stays as sent (replies need it); the text is
      // cleaned.
      {":\x1b[2J!x@h PRIVMSG Bridge :\x1b[31mred\x1b[0m",
       {{EventKind::kLine, "", "\x1b[2J", "[31mred[0m"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerSays(c.line), c.events) << c.line;
  }
  EXPECT_EQ(Sent(), Lines{});
}

TEST_F(IrcSessionTest, RequestsAreAnsweredButNeverQueuedUp) {
  RegisterAndJoin();
  ServerSays(":Ann!ann@h PRIVMSG Bridge :\001VERSION\001");
  EXPECT_EQ(Sent(), Lines{"NOTICE Ann :\001VERSION Natterby\001"});
  ServerSays(":Ann!ann@h PRIVMSG Bridge :\001PING 12345\001");
  EXPECT_EQ(Sent(), Lines{"NOTICE Ann :\001PING 12345\001"});
  for (int i = 0; i < 100; ++i) {
    ServerSays(":Ann!ann@h PRIVMSG Bridge :\001VERSION\001");
  }
  EXPECT_EQ(session_->held(), 2u);
}

TEST_F(IrcSessionTest, HostileLinesAreDroppedUnread) {
  RegisterAndJoin();
  EXPECT_TRUE(ServerSays(":Ann!ann@h PRIVMSG #main :" + std::string(600, 'x')).empty());
  EXPECT_EQ(session_->dropped_lines(), 1u);
  EXPECT_TRUE(ServerSays(":Ann!ann@h PRIVMSG #main :x\rPRIVMSG").size() == 1u);
  EXPECT_TRUE(ServerSays(std::string("\0\0\0", 3)).empty());
  EXPECT_TRUE(ServerSays(":only.a.prefix").empty());
  EXPECT_TRUE(ServerSays(":irc.test 352 Bridge").empty());
  EXPECT_TRUE(ServerSays(":irc.test 353").empty());
  EXPECT_TRUE(ServerSays(":irc.test KICK").empty());
  EXPECT_TRUE(ServerSays("NICK").empty());
}

TEST_F(IrcSessionTest, SentTextIsConvertedAndSplitToFit) {
  RegisterAndJoin();
  EXPECT_TRUE(session_->Say("#main", "<Ann> caf\x82"));
  EXPECT_TRUE(session_->Act("#main", "Ann waves"));
  EXPECT_TRUE(session_->Notify("#main", "Ann has arrived."));
  EXPECT_FALSE(session_->Say("#main", ""));
  EXPECT_EQ(Sent(),
            (Lines{"PRIVMSG #main :<Ann> caf\xc3\xa9", "PRIVMSG #main :\001ACTION Ann waves\001",
                   "NOTICE #main :Ann has arrived."}));
  std::string long_text = "word0";
  for (int i = 1; i < 120; ++i) {
    long_text += " word" + std::to_string(i);
  }
  session_->Say("#main", long_text);
  const Lines sent = Sent();
  ASSERT_GE(sent.size(), 2u);
  std::string joined;
  for (const std::string& line : sent) {
    // Room for ":Bridge!natterby@<63-byte host> " when the server relays it.
    EXPECT_LE(line.size() + 2 + 1 + 6 + 1 + 8 + 1 + 63 + 1, 512u) << line;
    joined += (joined.empty() ? "" : " ") + line.substr(std::string("PRIVMSG #main :").size());
  }
  EXPECT_EQ(joined, long_text);
}

TEST_F(IrcSessionTest, SaslLogsInBeforeRegistering) {
  SessionSettings settings = Settings();
  settings.password = "secret";
  settings.sasl = true;
  Start(settings);
  EXPECT_EQ(Sent(), (Lines{"CAP LS 302", "NICK Bridge", "USER natterby 0 * :natterby Harbour"}));
  ServerSays(":irc.test CAP * LS * :multi-prefix");
  EXPECT_EQ(Sent(), Lines{});
  ServerSays(":irc.test CAP * LS :sasl=EXTERNAL,PLAIN away-notify");
  EXPECT_EQ(Sent(), Lines{"CAP REQ sasl"});
  ServerSays(":irc.test CAP * ACK :sasl");
  EXPECT_EQ(Sent(), Lines{"AUTHENTICATE PLAIN"});
  ServerSays("AUTHENTICATE +");
  const Lines credentials = Sent();
  EXPECT_EQ(credentials, Lines{"AUTHENTICATE QnJpZGdlAEJyaWRnZQBzZWNyZXQ="});
  EXPECT_EQ(RedactedForLog(credentials[0]), "AUTHENTICATE ***");
  EXPECT_EQ(RedactedForLog("AUTHENTICATE PLAIN"), "AUTHENTICATE PLAIN");
  ServerSays(":irc.test 900 Bridge Bridge!natterby@h Bridge :You are now logged in");
  ServerSays(":irc.test 903 Bridge :SASL authentication successful");
  EXPECT_EQ(Sent(), Lines{"CAP END"});
  ServerSays(":irc.test 001 Bridge :Welcome");
  EXPECT_TRUE(session_->registered());
  EXPECT_TRUE(std::none_of(seen_.begin(), seen_.end(), [](const Event& event) {
    return event.text.find("secret") != std::string::npos;
  }));
}

TEST_F(IrcSessionTest, SaslCredentialsOfWholePiecesEndWithAPlus) {
  SessionSettings settings = Settings();
  settings.sasl = true;
  settings.sasl_account = "acct";
  settings.password = std::string(290, 'p');  // 300 bytes: 400 in base64
  Start(settings);
  ServerSays(":irc.test CAP * LS :sasl");
  ServerSays(":irc.test CAP * ACK :sasl");
  ServerSays("AUTHENTICATE +");
  const Lines sent = Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2].size(), std::string("AUTHENTICATE ").size() + 400);
  EXPECT_EQ(sent.back(), "AUTHENTICATE +");
}

TEST_F(IrcSessionTest, SaslFailures) {
  struct Case {
    Lines server;
  } cases[] = {
      {{":irc.test CAP * LS :sasl", ":irc.test CAP * ACK :sasl", "AUTHENTICATE +",
        ":irc.test 904 Bridge :SASL authentication failed"}},
      {{":irc.test CAP * LS :multi-prefix"}},   // no SASL offered
      {{":irc.test CAP * LS :sasl=EXTERNAL"}},  // no PLAIN
      {{":irc.test CAP * LS :sasl", ":irc.test CAP * NAK :sasl"}},
      {{":irc.test 421 * CAP :Unknown command"}},  // no CAP at all
      {{":irc.test 464 * :Password incorrect"}},
      {{"ERROR :Closing link: (banned)"}},
  };
  for (const Case& c : cases) {
    SessionSettings settings = Settings();
    settings.password = "secret";
    settings.sasl = true;
    Start(settings);
    seen_.clear();
    for (const std::string& line : c.server) {
      ServerSays(line);
    }
    ASSERT_EQ(seen_.size(), 1u) << c.server.back();
    EXPECT_EQ(seen_[0].kind, EventKind::kError) << c.server.back();
    EXPECT_FALSE(session_->registered());
  }
}

TEST_F(IrcSessionTest, StopForgetsTheLink) {
  RegisterAndJoin();
  session_->Say("#main", "held");
  session_->Stop();
  EXPECT_FALSE(session_->registered());
  EXPECT_EQ(session_->held(), 0u);
  EXPECT_TRUE(session_->Members("#main").empty());
  EXPECT_TRUE(ServerSays(":Ann!ann@h PRIVMSG #main :after").empty());
  session_->Start(now_);
  EXPECT_EQ(Sent(), (Lines{"NICK Bridge", "USER natterby 0 * :natterby Harbour"}));
}

TEST(BridgeRealnameTest, Tags) {
  EXPECT_EQ(BridgeRealname("Harbour"), "natterby Harbour");
  EXPECT_EQ(BridgeTagOf("natterby Harbour"), "Harbour");
  EXPECT_EQ(BridgeTagOf("natterby Old Mill"), "Old Mill");
  EXPECT_EQ(BridgeTagOf("natterby "), std::nullopt);
  EXPECT_EQ(BridgeTagOf("Natterby Harbour"), std::nullopt);
  EXPECT_EQ(BridgeTagOf("Ann Smith"), std::nullopt);
}

}  // namespace
}  // namespace nb::irc

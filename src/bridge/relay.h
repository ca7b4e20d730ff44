// The relay between one IRC session and one BBS tree: local callers' lines,
// actions, arrivals and whispers of the bridged channels go out to IRC;
// what IRC users and the other boards' bridges say comes in as remote
// people's messages, cleaned, held to the callers' posting limit, and
// listed for the doors. Across a broken link it holds the local lines for
// a while and tells each bridged channel once that the link went and once
// that it is back.
//
// Texts from IRC come from the session in the chat's code page with IRC's
// formatting taken out; the relay keeps only their plain characters
// (CleanText), so that no code reaches a caller.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/relay_ports.h"
#include "chat/posting_limit.h"
#include "util/calendar.h"

namespace nb::bridge {

// The tag plain IRC users are shown with: "ann of IRC".
inline constexpr const char* kPlainIrcTag = "IRC";
// How long local lines wait for a link that is down before they are dropped.
inline constexpr std::int64_t kHoldMilliseconds = 60'000;
// How many lines of one remote speaker wait for the posting limit; more are
// dropped (a flood would otherwise hold the bridge's memory).
inline constexpr std::size_t kMostHeldPerSpeaker = 20;

struct RelayChannel {
  int local = 0;    // kMainChannel or a room's channel 251..255
  std::string irc;  // "#natterby"
};

struct RelayConfig {
  std::string tag;  // IRCTAG: how this board is named to the others
  std::vector<RelayChannel> channels;
  bool quietJoins = false;  // IRCQUIET
  int postBurst = 5;        // POSTRATE, as for a local caller
  int postSeconds = 3;
  std::function<void(std::string_view)> log;
};

class Relay {
 public:
  Relay(RelayConfig config, IrcSide& irc, TreeSide& tree);

  // One event of the IRC session.
  void OnIrc(const irc::Event& event, const DateTime& now);
  // The link dropped (or a connection failed).
  void OnLinkDown(const DateTime& now);
  // Reads and relays the local callers' messages (after a bell or a change).
  void OnLocal(const DateTime& now);
  // Hands the IRC side the next waiting line when it takes one, posts
  // remote lines that waited for the posting limit and drops local lines
  // that waited too long for the link.
  void Tick(const DateTime& now);
  // Milliseconds until Tick has something to do that no event brings;
  // -1 for nothing.
  int MillisecondsUntilDue(const DateTime& now);
  bool linkUp() const { return up_; }

 private:
  struct Channel {
    RelayChannel ids;
    bool joined = false;
    bool toldDown = false;  // the down notice stands, unanswered
    // The callers behind each other bridge here: its nick key -> handles.
    std::map<std::string, std::set<std::string>> bridged;
  };
  // A remote line waiting for its speaker's posting limit.
  struct RemotePost {
    LocalEvent::Kind kind;
    int channel;
    std::string to;  // whisper: the local handle
    std::string text;
    std::string replyTo = {};  // whisper: the nick told when nobody has the handle
  };
  struct Speaker {
    PostingLimit limit;
    std::deque<RemotePost> held;
    bool dropping = false;  // a drop was logged; the next post clears it
  };
  // A local line waiting for the link.
  struct HeldLine {
    std::int64_t at;
    OutLine line;
  };

  // IRC side.
  void LinkUp();
  void Joined(Channel& channel, const DateTime& now);
  void ChannelLine(Channel& channel, const irc::Event& event, const DateTime& now);
  void ChannelAction(Channel& channel, const irc::Event& event, const DateTime& now);
  void ChannelNotice(Channel& channel, const irc::Event& event);
  void PrivateLine(const irc::Event& event, const DateTime& now);
  void MemberJoined(Channel& channel, const std::string& nick, const DateTime& now);
  void MemberLeft(Channel& channel, const std::string& nick);
  void ForgetGoneBridges();
  void Renamed(Channel& channel, const std::string& from, const std::string& to);
  void Identified(Channel& channel, const std::string& nick, const DateTime& now);
  void SendHere(Channel& channel, const DateTime& now);
  void Notify(Channel& channel, std::string_view text);

  // Tree side.
  void RelayLocal(const LocalEvent& event, const DateTime& now);
  void WhisperOut(const LocalEvent& event, const DateTime& now);
  void Send(OutLine line, const DateTime& now);
  void SendHeld();
  bool CanSendTo(const std::string& target) const;
  void Post(const std::string& from, RemotePost post, const DateTime& now);
  bool PostNow(const std::string& from, Speaker& speaker, const DateTime& now);
  void Publish(Channel& channel);

  // Names.
  std::string TagOf(const std::string& nick) const;  // empty: a plain IRC user
  bool IsBridge(const std::string& nick) const { return !TagOf(nick).empty(); }
  std::string PlainName(const std::string& nick);
  // Who said a line and what: a bridge's "<Handle> text" is its caller's.
  struct Said {
    std::string from;
    std::string text;
  };
  Said SaidBy(const irc::Event& event);
  std::string BridgedName(const std::string& handle, const std::string& bridge_nick);
  std::string Unclashed(const std::string& name, const std::string& tag);
  Channel* ChannelOfIrc(std::string_view irc);
  const Channel* ChannelOfIrc(std::string_view irc) const;
  Channel* ChannelOfLocal(int local);
  void Log(const std::string& line) const;

  RelayConfig config_;
  IrcSide& irc_;
  TreeSide& tree_;
  bool up_ = false;
  bool everUp_ = false;
  std::vector<Channel> channels_;
  // Other bridges by nick key, with their tags: a bridge's departure must
  // be known as one after the session forgot the person.
  std::map<std::string, std::string> bridges_;
  std::map<std::string, Speaker> speakers_;       // display name -> its limit
  std::map<std::string, std::string> unclashed_;  // display name -> as shown
  std::deque<HeldLine> heldLocal_;
};

}  // namespace nb::bridge

// The IRC client as a state machine: what to send to register (with a
// server password or SASL PLAIN), the answers to PING and to a taken nick,
// the JOIN of the configured channels, who is in each of them (from NAMES,
// JOIN, PART, QUIT, KICK and NICK) and their realnames (from WHO), so that
// other bridges are known by theirs. Received bytes go in, events come out,
// and the lines to send wait in an OutputPacer. It owns no socket and reads
// no clock: the caller hands in the time.
//
// Texts in events and in the sending calls are in the chat's code page
// (CP437); the session converts to and from UTF-8 and strips IRC's
// formatting. Nicks and channel names stay as the server spells them, since
// replies must be addressed with them: clean them before showing them.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "irc/clock.h"
#include "irc/ctcp.h"
#include "irc/line_splitter.h"
#include "irc/message.h"
#include "irc/output_pacer.h"

namespace nb::irc {

struct SessionSettings {
  std::string nick;
  std::string user = "natterby";
  std::string realname;  // a bridge's is BridgeRealname(tag)
  // A server password, or with `sasl` the SASL PLAIN password. It goes only
  // into PASS or AUTHENTICATE lines and into no event.
  std::string password;
  bool sasl = false;
  std::string sasl_account;  // empty: the nick
  std::vector<std::string> channels;
  std::string version = "Natterby";  // the answer to a CTCP VERSION
};

enum class EventKind {
  kRegistered,        // the server took us; text is the nick we have
  kJoined,            // channel: joined and its members known
  kJoinFailed,        // channel; text says why (banned, invite only, ...)
  kKicked,            // channel: we were kicked by nick (text the reason);
                      // the session has asked to join again
  kLine,              // channel (empty: to us alone) from nick: text
  kAction,            // the same, a CTCP ACTION: text is what nick does
  kNotice,            // the same, a NOTICE from a person
  kMemberJoined,      // nick came into channel
  kMemberLeft,        // nick left channel (part, quit or kick); text why
  kMemberRenamed,     // nick in channel is now called text
  kMemberIdentified,  // nick's realname (text) is known now, in channel
  kError,             // the link is no good (text says why): drop it
};

struct Event {
  EventKind kind;
  std::string channel;
  std::string nick;
  std::string text;

  friend bool operator==(const Event&, const Event&) = default;
};

struct Member {
  std::string nick;
  std::string realname;    // as shown (CP437); empty until WHO told it
  std::string bridge_tag;  // the tag when the realname is a bridge's
};

// The realname a bridge registers with, and the tag back from one (nullopt
// for any realname that is not a bridge's).
std::string BridgeRealname(std::string_view tag);
std::optional<std::string> BridgeTagOf(std::string_view realname);

// The line with a password it may carry (PASS, AUTHENTICATE) replaced, for
// a log that shows what was sent.
std::string RedactedForLog(std::string_view line);

class Session {
 public:
  explicit Session(SessionSettings settings, PacerLimits limits = {});

  // A new connection: forgets the last one and queues the registration.
  void Start(Millis now);
  // The connection is gone: forgets its state and what was still held.
  void Stop();

  // Bytes from the server; the events they cause, in order.
  std::vector<Event> Receive(std::string_view bytes, Millis now);
  // One message from the server.
  std::vector<Event> Feed(const Message& message, Millis now);
  // Checks the link's liveness: after a quiet minute and a half it asks the
  // server with a PING, and a minute after that it gives a kError; so does
  // a registration not done within a minute. A WHO left unanswered for
  // 30 s is given up for the next.
  std::vector<Event> Tick(Millis now);

  // A line, an action or a notice to a channel or nick; false (and nothing
  // queued) before registration. A long line goes as several, cut between
  // words, so that each fits when the server relays it with our prefix.
  bool Say(std::string_view target, std::string_view text);
  bool Act(std::string_view target, std::string_view text);
  bool Notify(std::string_view target, std::string_view text);
  // Joins a channel (again), e.g. after kJoinFailed.
  bool Join(std::string_view channel);
  // Says goodbye before the link is closed; goes before anything held.
  void Quit(std::string_view reason);

  // The next line to write to the link (CR LF included), if the pacer lets
  // one go now. It may carry the password: log it only RedactedForLog.
  std::optional<std::string> NextOutput(Millis now);
  // When NextOutput will have a line: now, later, or nullopt (nothing held).
  std::optional<Millis> OutputDue(Millis now) const;
  std::size_t held() const { return pacer_.held(); }

  bool registered() const { return registered_; }
  const std::string& nick() const { return nick_; }
  // In the channel, with its members known (kJoined was given).
  bool InChannel(std::string_view channel) const;
  // The others in a joined channel, by nick; empty for any other channel.
  std::vector<Member> Members(std::string_view channel) const;
  // A person known in any joined channel.
  std::optional<Member> MemberOf(std::string_view nick) const;
  // Over-long lines the server sent, dropped unread.
  std::size_t dropped_lines() const { return splitter_.dropped(); }

 private:
  struct Person {
    std::string nick;
    std::string realname;
    bool realname_known = false;
  };
  struct Channel {
    std::string name;
    bool joined = false;            // our JOIN came back
    bool listed = false;            // and the names after it
    std::set<std::string> members;  // NickKey of each
    std::set<std::string> names;    // what a NAMES reply gathers
  };
  using Handler = void (Session::*)(const Message&, Millis, std::vector<Event>*);
  static const std::map<std::string, Handler, std::less<>>& Handlers();

  void Send(Message message);
  void SendUrgent(Message message);
  void SendRegistration();
  void JoinAll();
  bool SendText(std::string_view command, std::string_view target, std::string_view text);
  void AskWho(std::string_view mask, Millis now);
  void AskNextWho(Millis now);
  void TryNextNick(std::vector<Event>* events);
  std::string NickCandidate(int attempt) const;
  Channel* FindChannel(std::string_view name);
  const Channel* FindChannel(std::string_view name) const;
  Person* FindPerson(std::string_view nick);
  bool IsMe(std::string_view nick) const { return SameNick(nick, nick_); }
  void AddMember(Channel* channel, std::string_view nick);
  void RemoveMember(Channel* channel, std::string_view nick, std::string_view why,
                    std::vector<Event>* events);
  void ForgetIfGone(std::string_view nick);
  void Fail(std::string text, std::vector<Event>* events);
  Member MemberFrom(const Person& person) const;

  void OnPing(const Message&, Millis, std::vector<Event>*);
  void OnWelcome(const Message&, Millis, std::vector<Event>*);
  void OnNickTaken(const Message&, Millis, std::vector<Event>*);
  void OnCap(const Message&, Millis, std::vector<Event>*);
  void OnAuthenticate(const Message&, Millis, std::vector<Event>*);
  void OnSaslDone(const Message&, Millis, std::vector<Event>*);
  void OnSaslFailed(const Message&, Millis, std::vector<Event>*);
  void OnUnknownCommand(const Message&, Millis, std::vector<Event>*);
  void OnRefused(const Message&, Millis, std::vector<Event>*);
  void OnError(const Message&, Millis, std::vector<Event>*);
  void OnJoin(const Message&, Millis, std::vector<Event>*);
  void OnPart(const Message&, Millis, std::vector<Event>*);
  void OnQuit(const Message&, Millis, std::vector<Event>*);
  void OnKick(const Message&, Millis, std::vector<Event>*);
  void OnNick(const Message&, Millis, std::vector<Event>*);
  void OnNames(const Message&, Millis, std::vector<Event>*);
  void OnNamesEnd(const Message&, Millis, std::vector<Event>*);
  void OnWho(const Message&, Millis, std::vector<Event>*);
  void OnWhoEnd(const Message&, Millis, std::vector<Event>*);
  void OnJoinFailed(const Message&, Millis, std::vector<Event>*);
  void OnPrivmsg(const Message&, Millis, std::vector<Event>*);
  void OnNotice(const Message&, Millis, std::vector<Event>*);
  void OnCtcp(const std::string& from, const Ctcp& ctcp, std::string_view channel,
              std::vector<Event>* events);
  // Where a line sent to `target` was said: the name of one of our joined
  // channels, "" for a private one to us, nothing for a target not ours.
  std::optional<std::string> ReceivedIn(const std::string& target) const;

  SessionSettings settings_;
  OutputPacer pacer_;
  LineSplitter splitter_;
  std::string nick_;
  int nick_attempt_ = 0;
  bool started_ = false;
  bool registered_ = false;
  bool failed_ = false;
  std::string offered_caps_;
  Millis started_at_{0};
  Millis last_heard_{0};
  bool ping_sent_ = false;
  std::map<std::string, Channel> channels_;  // by NickKey of the name
  std::map<std::string, Person> people_;     // by NickKey of the nick
  // WHO goes one at a time: for a whole channel once it is joined, then for
  // each nick that comes in.
  std::deque<std::string> who_queue_;
  std::set<std::string> who_queued_;  // NickKey of each queued mask
  std::optional<std::string> who_asked_;
  Millis who_asked_at_{0};
};

}  // namespace nb::irc

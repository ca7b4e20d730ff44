#include "irc/session.h"

#include <algorithm>
#include <cstdint>

#include "irc/charset.h"
#include "irc/ctcp.h"

namespace nb::irc {

namespace {

constexpr std::string_view kBridgeRealnamePrefix = "natterby ";
// How long a server may keep us waiting for registration, how long it may
// be silent before we ask it with a PING, and how long after that it may
// stay silent before the link counts as dead.
constexpr Millis kRegistrationTimeout{60000};
constexpr Millis kQuietBeforePing{90000};
constexpr Millis kPingTimeout{60000};
// Nick attempts after a taken nick before we give up.
constexpr int kMostNickAttempts = 30;
// The nick length every server takes (RFC 2812 section 1.2.1).
constexpr std::size_t kShortestNickLimit = 9;
// A relayed line carries ":nick!user@host " before ours; hosts are at most
// this long (RFC 1123), and a line gets at least this much text.
constexpr std::size_t kLongestHost = 63;
constexpr std::size_t kLeastTextBytes = 32;
// Requests (VERSION, PING) are answered only while the pacer holds fewer
// lines than this, so that a flood of them queues nothing.
constexpr std::size_t kMostHeldForReplies = 2;
// At most this many WHO requests wait (a flood of arrivals asks no more),
// and an unanswered one is given up after this long.
constexpr std::size_t kMostWhoQueued = 100;
constexpr Millis kWhoTimeout{30000};
// SASL sends its credentials in pieces of this size (IRCv3 SASL).
constexpr std::size_t kSaslChunk = 400;

bool IsChannelName(std::string_view target) {
  return !target.empty() && std::string_view("#&+!").find(target.front()) != std::string_view::npos;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto byte = i < n ? static_cast<std::uint8_t>(bytes[at + i]) : 0;
      group = (group << 8) | byte;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      out.push_back(i <= n ? kDigits[(group >> (18 - 6 * i)) & 0x3F] : '=');
    }
  }
  return out;
}

bool OffersSaslPlain(std::string_view caps) {
  std::size_t at = 0;
  while (at < caps.size()) {
    const std::size_t end = std::min(caps.find(' ', at), caps.size());
    const std::string_view cap = caps.substr(at, end - at);
    if (cap == "sasl") {
      return true;  // no list of mechanisms: PLAIN is the one all have
    }
    if (cap.starts_with("sasl=")) {
      const std::string list = "," + std::string(cap.substr(5)) + ",";
      return list.find(",PLAIN,") != std::string::npos;
    }
    at = end + 1;
  }
  return false;
}

bool ListHas(std::string_view list, std::string_view word) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(' ', at), list.size());
    if (list.substr(at, end - at) == word) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The text cut into pieces of at most `budget` bytes, between words where
// a blank lies in the second half of a piece, else between characters.
std::vector<std::string> SplitToFit(std::string_view text, std::size_t budget) {
  std::vector<std::string> pieces;
  while (text.size() > budget) {
    std::size_t cut = Utf8CutPoint(text, budget);
    if (cut == 0) {
      cut = budget;
    }
    const std::size_t blank = text.rfind(' ', cut);
    if (blank != std::string_view::npos && blank > budget / 2) {
      pieces.emplace_back(text.substr(0, blank));
      text.remove_prefix(blank + 1);
    } else {
      pieces.emplace_back(text.substr(0, cut));
      text.remove_prefix(cut);
    }
  }
  if (!text.empty()) {
    pieces.emplace_back(text);
  }
  return pieces;
}

// What a nick in a NAMES reply may carry before it: the channel status.
std::string_view WithoutStatus(std::string_view name) {
  while (!name.empty() && std::string_view("@+%&~!").find(name.front()) != std::string_view::npos) {
    name.remove_prefix(1);
  }
  return name;
}

std::string Param(const Message& message, std::size_t i) {
  return i < message.params.size() ? message.params[i] : std::string();
}

}  // namespace

std::string BridgeRealname(std::string_view tag) {
  return std::string(kBridgeRealnamePrefix) + std::string(tag);
}

std::optional<std::string> BridgeTagOf(std::string_view realname) {
  if (!realname.starts_with(kBridgeRealnamePrefix) ||
      realname.size() == kBridgeRealnamePrefix.size()) {
    return std::nullopt;
  }
  return std::string(realname.substr(kBridgeRealnamePrefix.size()));
}

std::string RedactedForLog(std::string_view line) {
  const std::optional<Message> message = Parse(line.substr(0, line.find_first_of("\r\n")));
  if (message && (message->command == "PASS" || message->command == "AUTHENTICATE")) {
    const bool asks_plain = message->command == "AUTHENTICATE" && Param(*message, 0) == "PLAIN";
    return asks_plain ? "AUTHENTICATE PLAIN" : message->command + " ***";
  }
  return std::string(line.substr(0, line.find_first_of("\r\n")));
}

Session::Session(SessionSettings settings, PacerLimits limits)
    : settings_(std::move(settings)), pacer_(limits) {}

const std::map<std::string, Session::Handler, std::less<>>& Session::Handlers() {
  static const std::map<std::string, Handler, std::less<>> handlers = {
      {"PING", &Session::OnPing},
      {"001", &Session::OnWelcome},
      {"432", &Session::OnNickTaken},  // erroneous: perhaps too long here
      {"433", &Session::OnNickTaken},
      {"436", &Session::OnNickTaken},
      {"437", &Session::OnNickTaken},
      {"CAP", &Session::OnCap},
      {"AUTHENTICATE", &Session::OnAuthenticate},
      {"903", &Session::OnSaslDone},
      {"902", &Session::OnSaslFailed},
      {"904", &Session::OnSaslFailed},
      {"905", &Session::OnSaslFailed},
      {"906", &Session::OnSaslFailed},
      {"421", &Session::OnUnknownCommand},
      {"464", &Session::OnRefused},
      {"465", &Session::OnRefused},
      {"ERROR", &Session::OnError},
      {"JOIN", &Session::OnJoin},
      {"PART", &Session::OnPart},
      {"QUIT", &Session::OnQuit},
      {"KICK", &Session::OnKick},
      {"NICK", &Session::OnNick},
      {"353", &Session::OnNames},
      {"366", &Session::OnNamesEnd},
      {"352", &Session::OnWho},
      {"315", &Session::OnWhoEnd},
      {"403", &Session::OnJoinFailed},
      {"405", &Session::OnJoinFailed},
      {"471", &Session::OnJoinFailed},
      {"473", &Session::OnJoinFailed},
      {"474", &Session::OnJoinFailed},
      {"475", &Session::OnJoinFailed},
      {"476", &Session::OnJoinFailed},
      {"477", &Session::OnJoinFailed},
      {"PRIVMSG", &Session::OnPrivmsg},
      {"NOTICE", &Session::OnNotice},
  };
  return handlers;
}

void Session::Start(Millis now) {
  Stop();
  started_ = true;
  started_at_ = now;
  last_heard_ = now;
  for (const std::string& name : settings_.channels) {
    channels_[NickKey(name)].name = name;
  }
  SendRegistration();
}

void Session::Stop() {
  pacer_.Clear();
  splitter_.Reset();
  started_ = false;
  registered_ = false;
  failed_ = false;
  ping_sent_ = false;
  nick_attempt_ = 0;
  nick_ = settings_.nick;
  offered_caps_.clear();
  channels_.clear();
  people_.clear();
  who_queue_.clear();
  who_queued_.clear();
  who_asked_.reset();
}

std::vector<Event> Session::Receive(std::string_view bytes, Millis now) {
  std::vector<Event> events;
  for (const std::string& line : splitter_.Receive(bytes)) {
    const std::optional<Message> message = Parse(line);
    if (message) {
      std::vector<Event> more = Feed(*message, now);
      events.insert(events.end(), more.begin(), more.end());
    }
  }
  return events;
}

std::vector<Event> Session::Feed(const Message& message, Millis now) {
  std::vector<Event> events;
  if (!started_) {
    return events;
  }
  last_heard_ = now;
  ping_sent_ = false;
  const auto handler = Handlers().find(message.command);
  if (handler != Handlers().end()) {
    (this->*handler->second)(message, now, &events);
  }
  return events;
}

std::vector<Event> Session::Tick(Millis now) {
  std::vector<Event> events;
  if (!started_ || failed_) {
    return events;
  }
  if (!registered_) {
    if (now - started_at_ >= kRegistrationTimeout) {
      Fail("the server did not take our registration within 60 s", &events);
    }
    return events;
  }
  if (who_asked_ && now - who_asked_at_ >= kWhoTimeout) {
    who_asked_.reset();  // some servers drop a WHO under load
    AskNextWho(now);
  }
  const Millis quiet = now - last_heard_;
  if (quiet >= kQuietBeforePing + kPingTimeout) {
    Fail("the server has not answered for 150 s", &events);
  } else if (quiet >= kQuietBeforePing && !ping_sent_) {
    SendUrgent({"", "PING", {"natterby"}});
    ping_sent_ = true;
  }
  return events;
}

bool Session::Say(std::string_view target, std::string_view text) {
  return SendText("PRIVMSG", target, text);
}

bool Session::Act(std::string_view target, std::string_view text) {
  return SendText("ACTION", target, text);
}

bool Session::Notify(std::string_view target, std::string_view text) {
  return SendText("NOTICE", target, text);
}

bool Session::Join(std::string_view channel) {
  if (!registered_ || !IsChannelName(channel)) {
    return false;
  }
  Channel& entry = channels_[NickKey(channel)];
  if (entry.name.empty()) {
    entry.name = std::string(channel);
  }
  Send({"", "JOIN", {entry.name}});
  return true;
}

void Session::Quit(std::string_view reason) {
  SendUrgent({"", "QUIT", {Cp437ToUtf8Text(reason)}});
}

std::optional<std::string> Session::NextOutput(Millis now) {
  return pacer_.Take(now);
}

std::optional<Millis> Session::OutputDue(Millis now) const {
  return pacer_.Due(now);
}

bool Session::InChannel(std::string_view channel) const {
  const Channel* entry = FindChannel(channel);
  return entry != nullptr && entry->listed;
}

std::vector<Member> Session::Members(std::string_view channel) const {
  std::vector<Member> members;
  const Channel* entry = FindChannel(channel);
  if (entry == nullptr || !entry->joined) {
    return members;
  }
  for (const std::string& key : entry->members) {
    const auto person = people_.find(key);
    if (person != people_.end()) {
      members.push_back(MemberFrom(person->second));
    }
  }
  return members;
}

std::optional<Member> Session::MemberOf(std::string_view nick) const {
  const auto person = people_.find(NickKey(nick));
  if (person == people_.end()) {
    return std::nullopt;
  }
  return MemberFrom(person->second);
}

Member Session::MemberFrom(const Person& person) const {
  return {person.nick, person.realname, BridgeTagOf(person.realname).value_or("")};
}

void Session::Send(Message message) {
  pacer_.Push(Format(message));
}

void Session::SendUrgent(Message message) {
  pacer_.PushUrgent(Format(message));
}

void Session::SendRegistration() {
  if (!settings_.password.empty()) {
    if (settings_.sasl) {
      Send({"", "CAP", {"LS", "302"}});
    } else {
      Send({"", "PASS", {settings_.password}});
    }
  }
  Send({"", "NICK", {nick_}});
  Send({"", "USER", {settings_.user, "0", "*", Cp437ToUtf8Text(settings_.realname)}});
}

bool Session::SendText(std::string_view command, std::string_view target, std::string_view text) {
  if (!registered_ || text.empty()) {
    return false;
  }
  const bool action = command == "ACTION";
  const std::string verb = action ? "PRIVMSG" : std::string(command);
  const std::size_t prefix = 1 + nick_.size() + 1 + settings_.user.size() + 2 + kLongestHost + 1;
  const std::size_t own = verb.size() + 1 + target.size() + 2 + (action ? 9 : 0);
  const std::size_t room = kMaxLineBytes - 2;
  const std::size_t budget =
      room > prefix + own + kLeastTextBytes ? room - prefix - own : kLeastTextBytes;
  for (const std::string& piece : SplitToFit(Cp437ToUtf8Text(text), budget)) {
    Send({"", verb, {std::string(target), action ? FormatCtcp("ACTION", piece) : piece}});
  }
  return true;
}

// The configured channels in as few JOIN lines as fit (a comma list, RFC
// 2812 section 3.2.1), so that they spend little of the pacer's burst.
void Session::JoinAll() {
  std::string list;
  for (const std::string& name : settings_.channels) {
    if (!list.empty() && list.size() + 1 + name.size() > kMaxLineBytes - 2 - 5) {
      Send({"", "JOIN", {list}});
      list.clear();
    }
    list += (list.empty() ? "" : ",") + name;
  }
  if (!list.empty()) {
    Send({"", "JOIN", {list}});
  }
}

void Session::AskWho(std::string_view mask, Millis now) {
  if (who_queue_.size() >= kMostWhoQueued || !who_queued_.insert(NickKey(mask)).second) {
    return;
  }
  who_queue_.emplace_back(mask);
  AskNextWho(now);
}

void Session::AskNextWho(Millis now) {
  if (who_asked_ || who_queue_.empty()) {
    return;
  }
  who_asked_ = std::move(who_queue_.front());
  who_queue_.pop_front();
  who_queued_.erase(NickKey(*who_asked_));
  who_asked_at_ = now;
  Send({"", "WHO", {*who_asked_}});
}

std::string Session::NickCandidate(int attempt) const {
  if (attempt == 0) {
    return settings_.nick;
  }
  if (attempt == 1) {
    return settings_.nick + "_";
  }
  const std::string number = std::to_string(attempt);
  const std::size_t keep = kShortestNickLimit - number.size();
  return settings_.nick.substr(0, keep) + number;
}

void Session::TryNextNick(std::vector<Event>* events) {
  if (++nick_attempt_ > kMostNickAttempts) {
    Fail("no nick of ours is free on this server", events);
    return;
  }
  nick_ = NickCandidate(nick_attempt_);
  Send({"", "NICK", {nick_}});
}

Session::Channel* Session::FindChannel(std::string_view name) {
  const auto entry = channels_.find(NickKey(name));
  return entry == channels_.end() ? nullptr : &entry->second;
}

const Session::Channel* Session::FindChannel(std::string_view name) const {
  const auto entry = channels_.find(NickKey(name));
  return entry == channels_.end() ? nullptr : &entry->second;
}

Session::Person* Session::FindPerson(std::string_view nick) {
  const auto person = people_.find(NickKey(nick));
  return person == people_.end() ? nullptr : &person->second;
}

void Session::AddMember(Channel* channel, std::string_view nick) {
  const std::string key = NickKey(nick);
  Person& person = people_[key];
  person.nick = std::string(nick);
  channel->members.insert(key);
}

void Session::RemoveMember(Channel* channel, std::string_view nick, std::string_view why,
                           std::vector<Event>* events) {
  if (channel->members.erase(NickKey(nick)) == 0) {
    return;
  }
  events->push_back({EventKind::kMemberLeft, channel->name, std::string(nick), ShownText(why)});
  ForgetIfGone(nick);
}

void Session::ForgetIfGone(std::string_view nick) {
  const std::string key = NickKey(nick);
  for (const auto& [name, channel] : channels_) {
    if (channel.members.contains(key) || channel.names.contains(key)) {
      return;
    }
  }
  people_.erase(key);
}

void Session::Fail(std::string text, std::vector<Event>* events) {
  if (failed_) {
    return;
  }
  failed_ = true;
  events->push_back({EventKind::kError, "", "", std::move(text)});
}

void Session::OnPing(const Message& message, Millis, std::vector<Event>*) {
  SendUrgent({"", "PONG", message.params});
}

void Session::OnWelcome(const Message& message, Millis, std::vector<Event>* events) {
  if (registered_) {
    return;
  }
  registered_ = true;
  if (!Param(message, 0).empty()) {
    nick_ = Param(message, 0);
  }
  events->push_back({EventKind::kRegistered, "", "", nick_});
  JoinAll();
}

void Session::OnNickTaken(const Message&, Millis, std::vector<Event>* events) {
  // Once registered the server keeps our nick; a refused change of it is
  // nothing to act on.
  if (!registered_) {
    TryNextNick(events);
  }
}

void Session::OnCap(const Message& message, Millis, std::vector<Event>* events) {
  const std::string sub = Param(message, 1);
  const std::string list = message.params.empty() ? "" : message.params.back();
  if (sub == "LS") {
    offered_caps_ += " " + list;
    if (message.params.size() >= 4 && Param(message, 2) == "*") {
      return;  // more of the list follows
    }
    if (OffersSaslPlain(offered_caps_)) {
      Send({"", "CAP", {"REQ", "sasl"}});
    } else {
      Fail("the server offers no SASL PLAIN", events);
    }
  } else if (sub == "ACK" && ListHas(list, "sasl")) {
    Send({"", "AUTHENTICATE", {"PLAIN"}});
  } else if (sub == "NAK") {
    Fail("the server refused SASL", events);
  }
}

void Session::OnAuthenticate(const Message& message, Millis, std::vector<Event>*) {
  if (Param(message, 0) != "+") {
    return;
  }
  const std::string account = settings_.sasl_account.empty() ? nick_ : settings_.sasl_account;
  std::string credentials = account;
  credentials += '\0';
  credentials += account;
  credentials += '\0';
  credentials += settings_.password;
  const std::string encoded = Base64(credentials);
  for (std::size_t at = 0; at < encoded.size(); at += kSaslChunk) {
    Send({"", "AUTHENTICATE", {encoded.substr(at, kSaslChunk)}});
  }
  if (encoded.size() % kSaslChunk == 0) {
    Send({"", "AUTHENTICATE", {"+"}});  // says the last piece was whole
  }
}

void Session::OnSaslDone(const Message&, Millis, std::vector<Event>*) {
  Send({"", "CAP", {"END"}});
}

void Session::OnSaslFailed(const Message& message, Millis, std::vector<Event>* events) {
  Fail("the SASL login failed (" + message.command + ")", events);
}

void Session::OnUnknownCommand(const Message& message, Millis, std::vector<Event>* events) {
  if (Param(message, 1) == "CAP") {
    Fail("the server knows no CAP, so no SASL", events);
  }
}

void Session::OnRefused(const Message& message, Millis, std::vector<Event>* events) {
  Fail(message.command == "464" ? "the server refused the password" : "the server bans us", events);
}

void Session::OnError(const Message& message, Millis, std::vector<Event>* events) {
  const std::string why = message.params.empty() ? "" : message.params.back();
  Fail("the server closed the link: " + ShownText(why), events);
}

void Session::OnJoin(const Message& message, Millis now, std::vector<Event>* events) {
  const std::string nick = NickOf(message.prefix);
  Channel* channel = FindChannel(Param(message, 0));
  if (channel == nullptr || nick.empty()) {
    return;
  }
  if (IsMe(nick)) {
    channel->joined = true;
    channel->listed = false;
    channel->members.clear();
    channel->names.clear();
    return;  // kJoined follows with the names
  }
  if (!channel->joined) {
    return;
  }
  const bool known = channel->members.contains(NickKey(nick));
  AddMember(channel, nick);
  if (!known) {
    events->push_back({EventKind::kMemberJoined, channel->name, nick, ""});
    AskWho(nick, now);
  }
}

void Session::OnPart(const Message& message, Millis, std::vector<Event>* events) {
  const std::string nick = NickOf(message.prefix);
  Channel* channel = FindChannel(Param(message, 0));
  if (channel == nullptr || !channel->joined) {
    return;
  }
  if (IsMe(nick)) {
    // Only the server parts us: treated as a kick, and we go back in.
    OnKick({"", "KICK", {channel->name, nick_, Param(message, 1)}}, Millis(0), events);
    return;
  }
  RemoveMember(channel, nick, Param(message, 1), events);
}

void Session::OnQuit(const Message& message, Millis, std::vector<Event>* events) {
  const std::string nick = NickOf(message.prefix);
  for (auto& [key, channel] : channels_) {
    RemoveMember(&channel, nick, Param(message, 0), events);
  }
}

void Session::OnKick(const Message& message, Millis, std::vector<Event>* events) {
  Channel* channel = FindChannel(Param(message, 0));
  const std::string victim = Param(message, 1);
  if (channel == nullptr || !channel->joined || victim.empty()) {
    return;
  }
  if (!IsMe(victim)) {
    RemoveMember(channel, victim, Param(message, 2), events);
    return;
  }
  const std::set<std::string> gone = std::move(channel->members);
  channel->members.clear();
  channel->names.clear();
  channel->joined = false;
  channel->listed = false;
  for (const std::string& key : gone) {
    ForgetIfGone(key);
  }
  events->push_back(
      {EventKind::kKicked, channel->name, NickOf(message.prefix), ShownText(Param(message, 2))});
  Send({"", "JOIN", {channel->name}});
}

void Session::OnNick(const Message& message, Millis, std::vector<Event>* events) {
  const std::string old_nick = NickOf(message.prefix);
  const std::string new_nick = Param(message, 0);
  if (old_nick.empty() || new_nick.empty()) {
    return;
  }
  if (IsMe(old_nick)) {
    nick_ = new_nick;
    return;
  }
  const std::string old_key = NickKey(old_nick);
  const std::string new_key = NickKey(new_nick);
  const auto person = people_.find(old_key);
  if (person == people_.end()) {
    return;
  }
  Person moved = std::move(person->second);
  people_.erase(person);
  moved.nick = new_nick;
  people_[new_key] = std::move(moved);
  for (auto& [key, channel] : channels_) {
    if (channel.members.erase(old_key) > 0) {
      channel.members.insert(new_key);
      events->push_back({EventKind::kMemberRenamed, channel.name, old_nick, new_nick});
    }
  }
}

void Session::OnNames(const Message& message, Millis, std::vector<Event>*) {
  // "353 me = #chan :names"; some servers leave out the "=".
  if (message.params.size() < 3) {
    return;
  }
  Channel* channel = FindChannel(message.params[message.params.size() - 2]);
  if (channel == nullptr || !channel->joined) {
    return;
  }
  std::string_view names = message.params.back();
  while (!names.empty()) {
    const std::size_t end = std::min(names.find(' '), names.size());
    const std::string_view nick = WithoutStatus(names.substr(0, end));
    names.remove_prefix(std::min(end + 1, names.size()));
    if (nick.empty() || IsMe(nick)) {
      continue;
    }
    const std::string key = NickKey(nick);
    channel->names.insert(key);
    Person& person = people_[key];
    person.nick = std::string(nick);
  }
}

void Session::OnNamesEnd(const Message& message, Millis now, std::vector<Event>* events) {
  Channel* channel = FindChannel(Param(message, 1));
  if (channel == nullptr || !channel->joined) {
    return;
  }
  const std::set<std::string> before = std::move(channel->members);
  channel->members = std::move(channel->names);
  channel->names.clear();
  channel->listed = true;
  for (const std::string& key : before) {
    ForgetIfGone(key);
  }
  events->push_back({EventKind::kJoined, channel->name, "", ""});
  AskWho(channel->name, now);
}

void Session::OnWho(const Message& message, Millis, std::vector<Event>* events) {
  // "352 me #chan user host server nick flags :hops realname"
  if (message.params.size() < 8) {
    return;
  }
  const std::string& nick = message.params[5];
  Person* person = FindPerson(nick);
  if (person == nullptr) {
    return;
  }
  const std::string& hops_and_name = message.params[7];
  const std::size_t blank = hops_and_name.find(' ');
  const std::string realname =
      blank == std::string::npos ? "" : ShownText(hops_and_name.substr(blank + 1));
  if (person->realname_known && person->realname == realname) {
    return;
  }
  person->realname = realname;
  person->realname_known = true;
  const std::string key = NickKey(nick);
  for (const auto& [name, channel] : channels_) {
    if (channel.members.contains(key)) {
      events->push_back({EventKind::kMemberIdentified, channel.name, person->nick, realname});
    }
  }
}

void Session::OnWhoEnd(const Message& message, Millis now, std::vector<Event>*) {
  if (who_asked_ && SameNick(*who_asked_, Param(message, 1))) {
    who_asked_.reset();
    AskNextWho(now);
  }
}

void Session::OnJoinFailed(const Message& message, Millis, std::vector<Event>* events) {
  const Channel* channel = FindChannel(Param(message, 1));
  if (channel == nullptr) {
    return;
  }
  const std::string why = message.params.size() > 2 ? message.params.back() : "";
  events->push_back(
      {EventKind::kJoinFailed, channel->name, "", message.command + " " + ShownText(why)});
}

void Session::OnPrivmsg(const Message& message, Millis, std::vector<Event>* events) {
  const std::string from = NickOf(message.prefix);
  if (message.params.size() < 2 || from.empty() || IsMe(from)) {
    return;
  }
  const std::optional<std::string> channel = ReceivedIn(message.params[0]);
  if (!channel) {
    return;
  }
  const std::string& text = message.params[1];
  if (const std::optional<Ctcp> ctcp = ParseCtcp(text)) {
    OnCtcp(from, *ctcp, *channel, events);
    return;
  }
  events->push_back({EventKind::kLine, *channel, from, ShownText(text)});
}

void Session::OnCtcp(const std::string& from, const Ctcp& ctcp, std::string_view channel,
                     std::vector<Event>* events) {
  if (ctcp.command == "ACTION") {
    events->push_back({EventKind::kAction, std::string(channel), from, ShownText(ctcp.text)});
    return;
  }
  if (pacer_.held() >= kMostHeldForReplies) {
    return;
  }
  std::string reply;
  if (ctcp.command == "VERSION") {
    reply = FormatCtcp("VERSION", Cp437ToUtf8Text(settings_.version));
  } else if (ctcp.command == "PING") {
    reply = FormatCtcp("PING", Cp437ToUtf8Text(Utf8ToCp437(ctcp.text.substr(0, 32))));
  } else if (ctcp.command == "CLIENTINFO") {
    reply = FormatCtcp("CLIENTINFO", "ACTION CLIENTINFO PING VERSION");
  } else {
    return;  // any other request is dropped unanswered
  }
  Send({"", "NOTICE", {from, reply}});
}

void Session::OnNotice(const Message& message, Millis, std::vector<Event>* events) {
  // Only a person's notice: a server's (no "!" in its prefix) says nothing
  // the chat needs, and a CTCP reply is none we asked for.
  const std::string from = NickOf(message.prefix);
  if (message.params.size() < 2 || message.prefix.find('!') == std::string::npos || IsMe(from) ||
      ParseCtcp(message.params[1])) {
    return;
  }
  const std::optional<std::string> channel = ReceivedIn(message.params[0]);
  if (!channel) {
    return;
  }
  events->push_back({EventKind::kNotice, *channel, from, ShownText(message.params[1])});
}

std::optional<std::string> Session::ReceivedIn(const std::string& target) const {
  if (!IsChannelName(target)) {
    return IsMe(target) ? std::optional<std::string>("") : std::nullopt;
  }
  const Channel* entry = FindChannel(target);
  if (entry == nullptr || !entry->joined) {
    return std::nullopt;
  }
  return entry->name;
}

}  // namespace nb::irc

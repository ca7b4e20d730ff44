#include "bridge/relay.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "bridge/tree_names.h"
#include "irc/charset.h"
#include "irc/message.h"
#include "shared/message_format.h"
#include "util/format.h"
#include "util/text.h"

namespace nb::bridge {
namespace {

constexpr std::string_view kArrivedText = " has arrived.";
constexpr std::string_view kLeftText = " has left.";
constexpr std::string_view kHereText = "Here: ";
// A Here notice is split well below the 512 bytes of an IRC line, which
// also carries the prefix, command and channel.
constexpr std::size_t kHereBytes = 300;

constexpr std::string_view kDownNotice =
    "The link to IRC is down: what is said here waits for it up to a minute.";
constexpr std::string_view kBackNotice = "The link to IRC is back.";
// Who the notices are said by, before " of <tag>".
constexpr std::string_view kNoticeName = "Bridge";

bool IsChannelName(std::string_view target) {
  return !target.empty() && (target[0] == '#' || target[0] == '&');
}

// "<Handle> rest" -> {"Handle", "rest"}.
std::optional<std::pair<std::string, std::string>> SpeakerOf(std::string_view text) {
  if (text.empty() || text[0] != '<') {
    return std::nullopt;
  }
  const std::size_t close = text.find("> ");
  if (close == std::string_view::npos || close < 2) {
    return std::nullopt;
  }
  return std::pair{std::string(text.substr(1, close - 1)), std::string(text.substr(close + 2))};
}

// "Handle: rest" -> {"Handle", "rest"}.
std::optional<std::pair<std::string, std::string>> AddresseeOf(std::string_view text) {
  const std::size_t colon = text.find(": ");
  if (colon == std::string_view::npos || colon == 0) {
    return std::nullopt;
  }
  return std::pair{std::string(text.substr(0, colon)), std::string(text.substr(colon + 2))};
}

bool SameName(std::string_view a, std::string_view b) {
  return UpperCase(a) == UpperCase(b);
}

}  // namespace

Relay::Relay(RelayConfig config, IrcSide& irc, TreeSide& tree)
    : config_(std::move(config)), irc_(irc), tree_(tree) {
  for (const RelayChannel& ids : config_.channels) {
    Channel channel;
    channel.ids = ids;
    channels_.push_back(std::move(channel));
  }
}

void Relay::OnIrc(const irc::Event& event, const DateTime& now) {
  using Kind = irc::EventKind;
  if (event.kind == Kind::kRegistered) {
    LinkUp();
    return;
  }
  if (event.kind == Kind::kLine && event.channel.empty()) {
    PrivateLine(event, now);
    return;
  }
  Channel* channel = ChannelOfIrc(event.channel);
  if (channel == nullptr) {
    if (event.kind == Kind::kError) {
      Log("the IRC server: " + event.text);
    }
    return;
  }
  switch (event.kind) {
    case Kind::kJoined:
      Joined(*channel, now);
      break;
    case Kind::kJoinFailed:
      Log("cannot join " + channel->ids.irc + ": " + event.text);
      break;
    case Kind::kKicked:
      Log("kicked from " + channel->ids.irc + " by " + event.nick + ": " + event.text);
      channel->joined = false;
      channel->bridged.clear();
      ForgetGoneBridges();
      Publish(*channel);
      break;
    case Kind::kLine:
      ChannelLine(*channel, event, now);
      break;
    case Kind::kAction:
      ChannelAction(*channel, event, now);
      break;
    case Kind::kNotice:
      ChannelNotice(*channel, event);
      break;
    case Kind::kMemberJoined:
      MemberJoined(*channel, event.nick, now);
      break;
    case Kind::kMemberLeft:
      MemberLeft(*channel, event.nick);
      break;
    case Kind::kMemberRenamed:
      Renamed(*channel, event.nick, event.text);
      break;
    case Kind::kMemberIdentified:
      Identified(*channel, event.nick, now);
      break;
    default:
      break;
  }
}

void Relay::LinkUp() {
  up_ = true;
  everUp_ = true;
  Log("registered on the IRC server as " + irc_.OwnNick());
  SendHeld();
}

// Each bridged channel is told once, however often the link fails before
// it is back; the remote people are gone from the lists meanwhile.
void Relay::OnLinkDown(const DateTime& now) {
  const bool was_up = up_;
  up_ = false;
  if (std::optional<OutLine> unsent = irc_.TakeUnsent()) {
    heldLocal_.push_front(HeldLine{MillisecondsOf(now), std::move(*unsent)});
  }
  for (Channel& channel : channels_) {
    if (everUp_ && !channel.toldDown) {
      Notify(channel, kDownNotice);
      channel.toldDown = true;
    }
    channel.joined = false;
    channel.bridged.clear();
    tree_.SetLinkUp(channel.ids.local, false);
    tree_.SetPeople(channel.ids.local, {});
  }
  bridges_.clear();
  if (was_up) {
    Log("the link to IRC is down");
  }
}

void Relay::Joined(Channel& channel, const DateTime& now) {
  channel.joined = true;
  Log("joined " + channel.ids.irc);
  if (channel.toldDown) {
    Notify(channel, kBackNotice);
    channel.toldDown = false;
  }
  tree_.SetLinkUp(channel.ids.local, true);
  for (const irc::Member& member : irc_.Members(channel.ids.irc)) {
    if (!member.bridge_tag.empty()) {
      bridges_[irc::NickKey(member.nick)] = member.bridge_tag;
    }
  }
  SendHere(channel, now);
  Publish(channel);
}

void Relay::SendHere(Channel& channel, const DateTime& now) {
  std::string line(kHereText);
  const auto flush = [&] {
    if (line.size() > kHereText.size()) {
      Send(OutLine{OutLine::Kind::kNotice, channel.ids.irc, line}, now);
    }
    line = std::string(kHereText);
  };
  for (const std::string& handle : tree_.LocalHandles(channel.ids.local)) {
    if (line.size() + handle.size() + 2 > kHereBytes) {
      flush();
    }
    line += (line.size() > kHereText.size() ? ", " : "") + handle;
  }
  flush();
}

Relay::Said Relay::SaidBy(const irc::Event& event) {
  Said said{PlainName(event.nick), CleanText(event.text)};
  if (IsBridge(event.nick)) {
    if (auto speaker = SpeakerOf(said.text)) {
      said.from = BridgedName(speaker->first, event.nick);
      said.text = speaker->second;
    }
  }
  return said;
}

void Relay::ChannelLine(Channel& channel, const irc::Event& event, const DateTime& now) {
  const auto [from, text] = SaidBy(event);
  if (!TrimLeft(text).empty()) {
    Post(from, RemotePost{LocalEvent::Kind::kSay, channel.ids.local, "", text}, now);
  }
}

// A bridge's action is its caller's sentence, the handle first: the
// longest handle it listed that the sentence starts with, else its first
// word.
void Relay::ChannelAction(Channel& channel, const irc::Event& event, const DateTime& now) {
  std::string from = PlainName(event.nick);
  std::string rest = TrimLeft(CleanText(event.text));
  if (IsBridge(event.nick)) {
    std::string handle = ExtractWord(rest, " ", 1);
    for (const std::string& known : channel.bridged[irc::NickKey(event.nick)]) {
      if (rest.starts_with(known + " ") && known.size() > handle.size()) {
        handle = known;
      }
    }
    from = BridgedName(handle, event.nick);
    rest = TrimLeft(rest.substr(std::min(rest.size(), handle.size())));
  }
  if (!rest.empty()) {
    Post(from, RemotePost{LocalEvent::Kind::kAction, channel.ids.local, "", rest}, now);
  }
}

// Only the other bridges' notices mean something: their callers coming and
// going, and who is there when one joins.
void Relay::ChannelNotice(Channel& channel, const irc::Event& event) {
  if (!IsBridge(event.nick)) {
    return;
  }
  const std::string text = CleanText(event.text);
  std::set<std::string>& handles = channel.bridged[irc::NickKey(event.nick)];
  if (text.starts_with(kHereText)) {
    for (int n = 1;; ++n) {
      const std::string handle =
          TrimRight(TrimLeft(ExtractWord(text.substr(kHereText.size()), ",", n)));
      if (handle.empty()) {
        break;
      }
      handles.insert(handle);
    }
  } else if (text.ends_with(kArrivedText) || text.ends_with(kLeftText)) {
    const bool arrived = text.ends_with(kArrivedText);
    const std::string handle =
        text.substr(0, text.size() - (arrived ? kArrivedText : kLeftText).size());
    if (handle.empty()) {
      return;
    }
    if (arrived) {
      handles.insert(handle);
    } else {
      handles.erase(handle);
    }
    if (!config_.quietJoins) {
      tree_.PostArrival(channel.ids.local, BridgedName(handle, event.nick), arrived);
    }
  } else {
    return;
  }
  Publish(channel);
}

// "Handle: text" from a plain user, "<From> Handle: text" from a bridge.
void Relay::PrivateLine(const irc::Event& event, const DateTime& now) {
  const auto [from, text] = SaidBy(event);
  const auto addressed = AddresseeOf(text);
  if (!addressed || TrimLeft(addressed->second).empty()) {
    irc_.Send(OutLine{OutLine::Kind::kNotice, event.nick,
                      "Write \"Handle: text\" to whisper to a caller here."});
    return;
  }
  const int local = channels_.empty() ? 0 : channels_.front().ids.local;
  Post(from,
       RemotePost{LocalEvent::Kind::kWhisper, local, addressed->first, addressed->second,
                  event.nick},
       now);
}

void Relay::MemberJoined(Channel& channel, const std::string& nick, const DateTime& now) {
  if (IsBridge(nick)) {
    SendHere(channel, now);
  } else if (!config_.quietJoins) {
    tree_.PostArrival(channel.ids.local, PlainName(nick), true);
  }
  Publish(channel);
}

// A bridge's callers go with it, without a notice each: their own tree
// is told that its link went.
void Relay::MemberLeft(Channel& channel, const std::string& nick) {
  const std::string key = irc::NickKey(nick);
  const bool bridge = channel.bridged.erase(key) > 0 || bridges_.contains(key);
  if (!bridge && !config_.quietJoins) {
    tree_.PostArrival(channel.ids.local, PlainName(nick), false);
  }
  ForgetGoneBridges();
  Publish(channel);
}

// A bridge in none of our channels is forgotten with its callers: a plain
// user who takes its nick later must not be trusted as that bridge.
void Relay::ForgetGoneBridges() {
  std::set<std::string> present;
  for (const Channel& channel : channels_) {
    if (channel.joined) {
      for (const irc::Member& member : irc_.Members(channel.ids.irc)) {
        present.insert(irc::NickKey(member.nick));
      }
    }
  }
  std::erase_if(bridges_, [&](const auto& bridge) { return !present.contains(bridge.first); });
  for (Channel& channel : channels_) {
    std::erase_if(channel.bridged,
                  [&](const auto& handles) { return !present.contains(handles.first); });
  }
}

void Relay::Renamed(Channel& channel, const std::string& from, const std::string& to) {
  const std::string old_key = irc::NickKey(from);
  if (auto handles = channel.bridged.extract(old_key)) {
    handles.key() = irc::NickKey(to);
    channel.bridged.insert(std::move(handles));
  }
  if (auto tag = bridges_.extract(old_key)) {
    tag.key() = irc::NickKey(to);
    bridges_.insert(std::move(tag));
  }
  Publish(channel);
}

// WHO told a member's realname: one that turns out to be a bridge hears
// who is here.
void Relay::Identified(Channel& channel, const std::string& nick, const DateTime& now) {
  const std::optional<irc::Member> member = irc_.MemberOf(nick);
  if (!member || member->bridge_tag.empty()) {
    return;
  }
  const bool known = bridges_.contains(irc::NickKey(nick));
  bridges_[irc::NickKey(nick)] = member->bridge_tag;
  if (!known) {
    SendHere(channel, now);
  }
  Publish(channel);
}

void Relay::OnLocal(const DateTime& now) {
  for (const LocalEvent& event : tree_.TakeLocal()) {
    RelayLocal(event, now);
  }
}

void Relay::RelayLocal(const LocalEvent& event, const DateTime& now) {
  using Kind = LocalEvent::Kind;
  if (event.kind == Kind::kWhisper) {
    WhisperOut(event, now);
    return;
  }
  const Channel* channel = ChannelOfLocal(event.channel);
  if (channel == nullptr) {
    return;
  }
  const std::string& target = channel->ids.irc;
  switch (event.kind) {
    case Kind::kSay:
      Send(OutLine{OutLine::Kind::kSay, target, "<" + event.from + "> " + event.text}, now);
      break;
    case Kind::kAction:
      Send(OutLine{OutLine::Kind::kAct, target, event.text}, now);
      break;
    case Kind::kArrival:
      Send(OutLine{OutLine::Kind::kNotice, target, event.from + std::string(kArrivedText)}, now);
      break;
    case Kind::kDeparture:
      Send(OutLine{OutLine::Kind::kNotice, target, event.from + std::string(kLeftText)}, now);
      break;
    default:
      break;
  }
}

// To a plain IRC user as a private message; to a caller of another board
// through that board's bridge, addressed by handle.
void Relay::WhisperOut(const LocalEvent& event, const DateTime& now) {
  for (Channel& channel : channels_) {
    for (const irc::Member& member : irc_.Members(channel.ids.irc)) {
      const std::string key = irc::NickKey(member.nick);
      if (auto handles = channel.bridged.find(key); handles != channel.bridged.end()) {
        for (const std::string& handle : handles->second) {
          if (SameName(BridgedName(handle, member.nick), event.to)) {
            Send(OutLine{OutLine::Kind::kSay, member.nick,
                         "<" + event.from + "> " + handle + ": " + event.text},
                 now);
            return;
          }
        }
      } else if (!IsBridge(member.nick) && SameName(PlainName(member.nick), event.to)) {
        Send(OutLine{OutLine::Kind::kSay, member.nick, "<" + event.from + "> " + event.text}, now);
        return;
      }
    }
  }
  Log("a whisper from " + event.from + " to " + event.to + " found nobody of that name");
}

bool Relay::CanSendTo(const std::string& target) const {
  if (!up_ || !irc_.ReadyToSend()) {
    return false;
  }
  if (!IsChannelName(target)) {
    return true;
  }
  const Channel* channel = ChannelOfIrc(target);
  return channel != nullptr && channel->joined;
}

void Relay::Send(OutLine line, const DateTime& now) {
  heldLocal_.push_back(HeldLine{MillisecondsOf(now), std::move(line)});
  SendHeld();
}

// One at a time, in order, as the IRC side takes them: a line for a
// channel not joined yet holds back the ones after it.
void Relay::SendHeld() {
  while (!heldLocal_.empty() && CanSendTo(heldLocal_.front().line.target)) {
    irc_.Send(heldLocal_.front().line);
    heldLocal_.pop_front();
  }
}

void Relay::Post(const std::string& from, RemotePost post, const DateTime& now) {
  Speaker& speaker = speakers_[from];
  if (speaker.held.size() >= kMostHeldPerSpeaker) {
    if (!speaker.dropping) {
      Log("dropping lines of " + from + ": more than the posting limit lets through");
      speaker.dropping = true;
    }
    return;
  }
  speaker.held.push_back(std::move(post));
  PostNow(from, speaker, now);
}

// Posts what the speaker's limit lets through now; true when it all went.
bool Relay::PostNow(const std::string& from, Speaker& speaker, const DateTime& now) {
  while (!speaker.held.empty() &&
         speaker.limit.MillisecondsUntilPost(now, config_.postBurst, config_.postSeconds) == 0) {
    const RemotePost post = std::move(speaker.held.front());
    speaker.held.pop_front();
    speaker.limit.Count(now, 1, config_.postBurst, config_.postSeconds);
    speaker.dropping = false;
    switch (post.kind) {
      case LocalEvent::Kind::kSay:
        tree_.PostSay(post.channel, from, post.text);
        break;
      case LocalEvent::Kind::kAction:
        tree_.PostAction(post.channel, from, post.text);
        break;
      case LocalEvent::Kind::kWhisper:
        if (!tree_.PostWhisper(post.to, from, post.text)) {
          irc_.Send(OutLine{OutLine::Kind::kNotice, post.replyTo,
                            "Nobody called " + post.to + " is here."});
        }
        break;
      default:
        break;
    }
  }
  return speaker.held.empty();
}

void Relay::Tick(const DateTime& now) {
  for (auto speaker = speakers_.begin(); speaker != speakers_.end();) {
    const bool done = PostNow(speaker->first, speaker->second, now);
    // The limits of speakers with nothing waiting are forgotten once many
    // are kept; at worst one of them posts a burst early.
    if (done && speakers_.size() > 100) {
      speaker = speakers_.erase(speaker);
    } else {
      ++speaker;
    }
  }
  const std::int64_t ms = MillisecondsOf(now);
  std::size_t dropped = 0;
  while (!heldLocal_.empty() && ms - heldLocal_.front().at >= kHoldMilliseconds) {
    heldLocal_.pop_front();
    ++dropped;
  }
  if (dropped > 0) {
    Log("dropped " + NumberText(static_cast<std::int32_t>(dropped)) +
        " lines that waited a minute for the link to IRC");
  }
  SendHeld();
}

int Relay::MillisecondsUntilDue(const DateTime& now) {
  int due = -1;
  const auto sooner = [&due](std::int64_t ms) {
    const int wait = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60'000));
    due = due < 0 ? wait : std::min(due, wait);
  };
  for (auto& [from, speaker] : speakers_) {
    if (!speaker.held.empty()) {
      sooner(speaker.limit.MillisecondsUntilPost(now, config_.postBurst, config_.postSeconds));
    }
  }
  if (!heldLocal_.empty()) {
    sooner(CanSendTo(heldLocal_.front().line.target)
               ? 0
               : heldLocal_.front().at + kHoldMilliseconds - MillisecondsOf(now));
  }
  return due;
}

void Relay::Publish(Channel& channel) {
  std::vector<RelayedPerson> people;
  for (const irc::Member& member : irc_.Members(channel.ids.irc)) {
    const std::string key = irc::NickKey(member.nick);
    if (auto handles = channel.bridged.find(key); handles != channel.bridged.end()) {
      for (const std::string& handle : handles->second) {
        people.push_back(
            {BridgedName(handle, member.nick), member.nick, PersonKind::kBehindBridge});
      }
    } else if (!IsBridge(member.nick)) {
      people.push_back({PlainName(member.nick), member.nick, PersonKind::kIrcUser});
    }
  }
  tree_.SetPeople(channel.ids.local, people);
}

std::string Relay::TagOf(const std::string& nick) const {
  if (auto known = bridges_.find(irc::NickKey(nick)); known != bridges_.end()) {
    return known->second;
  }
  const std::optional<irc::Member> member = irc_.MemberOf(nick);
  return member ? member->bridge_tag : std::string();
}

// A nick is as the server spells it (replies go to it): UTF-8, perhaps
// with formatting codes, shown as a text from IRC is.
std::string Relay::PlainName(const std::string& nick) {
  return Unclashed(CleanText(irc::ShownText(nick)), kPlainIrcTag);
}

std::string Relay::BridgedName(const std::string& handle, const std::string& bridge_nick) {
  return Unclashed(handle, CleanText(TagOf(bridge_nick)));
}

// A remote person never shows under a local caller's name (FreeDisplayName
// numbers a clash). Asked for every line, so the answers are kept.
std::string Relay::Unclashed(const std::string& name, const std::string& tag) {
  const std::string display = DisplayName(name, tag);
  if (auto known = unclashed_.find(display); known != unclashed_.end()) {
    return known->second;
  }
  if (unclashed_.size() > 1000) {
    unclashed_.clear();
  }
  std::string shown = FreeDisplayName(
      name, tag, [this](std::string_view taken) { return tree_.IsLocalName(std::string(taken)); });
  if (shown.empty()) {
    shown = display;
  }
  unclashed_[display] = shown;
  return shown;
}

// The bridge's notices are said by "Bridge of <tag>", numbered as a remote
// name is when a caller holds it. Asked afresh each time, not kept as
// remote names are, since a caller may have taken the name meanwhile; when
// every number is taken the notice is left out rather than posted under a
// caller's name.
void Relay::Notify(Channel& channel, std::string_view text) {
  const std::string from = FreeDisplayName(
      kNoticeName, config_.tag,
      [this](std::string_view taken) { return tree_.IsLocalName(std::string(taken)); });
  if (from.empty()) {
    Log("no free name to post the notice \"" + std::string(text) + "\" under");
    return;
  }
  tree_.PostNotice(channel.ids.local, from, text);
}

Relay::Channel* Relay::ChannelOfIrc(std::string_view irc) {
  for (Channel& channel : channels_) {
    if (irc::SameNick(channel.ids.irc, irc)) {
      return &channel;
    }
  }
  return nullptr;
}

const Relay::Channel* Relay::ChannelOfIrc(std::string_view irc) const {
  return const_cast<Relay*>(this)->ChannelOfIrc(irc);
}

Relay::Channel* Relay::ChannelOfLocal(int local) {
  for (Channel& channel : channels_) {
    if (channel.ids.local == local) {
      return &channel;
    }
  }
  return nullptr;
}

void Relay::Log(const std::string& line) const {
  if (config_.log) {
    config_.log(line);
  }
}

}  // namespace nb::bridge

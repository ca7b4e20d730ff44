#include "bridge/relay.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "bridge/tree_names.h"
#include "irc/charset.h"
#include "irc/ctcp.h"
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

bool IsChannelName(std::string_view target) {
  return !target.empty() && (target[0] == '#' || target[0] == '&');
}

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// The chat's colour codes ("@", two hexadecimal digits, "@") taken out of a
// local text; every other byte stays.
std::string WithoutChatColours(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 3 < text.size() && IsHexDigit(text[i + 1]) &&
        IsHexDigit(text[i + 2]) && text[i + 3] == '@') {
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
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

// NAMES marks operators and voiced members: "@ann", "+bob".
std::string WithoutMemberMarks(std::string_view name) {
  const std::size_t start = name.find_first_not_of("@+%&~");
  return start == std::string_view::npos ? std::string() : std::string(name.substr(start));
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

void Relay::OnIrc(const IrcEvent& event, const DateTime& now) {
  using Kind = IrcEvent::Kind;
  if (event.kind == Kind::kLinkUp) {
    LinkUp();
    return;
  }
  if (event.kind == Kind::kLinkDown) {
    LinkDown(now);
    return;
  }
  if (!event.nick.empty() && IsOwnNick(event.nick) && event.kind != Kind::kJoined &&
      event.kind != Kind::kNames) {
    return;  // its own lines, were a server to echo them
  }
  Channel* channel = ChannelOfIrc(event.channel);
  switch (event.kind) {
    case Kind::kJoined:
      if (channel != nullptr) {
        Joined(*channel);
      }
      break;
    case Kind::kNames:
      if (channel != nullptr) {
        for (const std::string& name : event.names) {
          const std::string nick = WithoutMemberMarks(name);
          if (!nick.empty() && !IsOwnNick(nick)) {
            channel->members[irc::NickKey(nick)] = nick;
          }
        }
        Publish(*channel);
      }
      break;
    case Kind::kMemberJoined:
      if (channel != nullptr) {
        MemberJoined(*channel, event.nick);
      }
      break;
    case Kind::kMemberLeft:
      MemberLeft(channel, event.nick);
      break;
    case Kind::kMemberRenamed:
      Renamed(event.nick, event.text);
      break;
    case Kind::kRealname:
      Realname(event.nick, event.text);
      break;
    case Kind::kChannelMessage:
      if (channel != nullptr) {
        ChannelMessage(*channel, event, now);
      }
      break;
    case Kind::kChannelNotice:
      if (channel != nullptr) {
        ChannelNotice(*channel, event, now);
      }
      break;
    case Kind::kPrivateMessage:
      PrivateMessage(event, now);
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
void Relay::LinkDown(const DateTime& now) {
  const bool was_up = up_;
  up_ = false;
  std::vector<OutLine> unsent = irc_.TakeUnsent();
  const std::int64_t ms = MillisecondsOf(now);
  for (auto line = unsent.rbegin(); line != unsent.rend(); ++line) {
    heldLocal_.push_front(HeldLine{ms, std::move(*line)});
  }
  for (Channel& channel : channels_) {
    if (everUp_ && !channel.toldDown) {
      tree_.PostNotice(channel.ids.local, kDownNotice);
      channel.toldDown = true;
    }
    channel.joined = false;
    channel.members.clear();
    channel.bridged.clear();
    tree_.SetLinkUp(channel.ids.local, false);
    Publish(channel);
  }
  if (was_up) {
    Log("the link to IRC is down");
  }
}

void Relay::Joined(Channel& channel) {
  channel.joined = true;
  Log("joined " + channel.ids.irc);
  if (channel.toldDown) {
    tree_.PostNotice(channel.ids.local, kBackNotice);
    channel.toldDown = false;
  }
  tree_.SetLinkUp(channel.ids.local, true);
  SendHere(channel);
  SendHeld();
}

void Relay::SendHere(Channel& channel) {
  std::string line(kHereText);
  const auto flush = [&] {
    if (line.size() > kHereText.size()) {
      irc_.Send(OutLine{true, channel.ids.irc, line});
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

void Relay::ChannelMessage(Channel& channel, const IrcEvent& event, const DateTime& now) {
  const std::string tag = TagOf(event.nick);
  if (const std::optional<irc::Ctcp> ctcp = irc::ParseCtcp(event.text)) {
    // Only an action is shown; a channel's other CTCPs are nobody's business.
    if (ctcp->command != "ACTION") {
      return;
    }
    std::string from = PlainName(event.nick);
    std::string rest = Clean(ctcp->text);
    if (!tag.empty()) {
      // A bridge's action is its caller's sentence, the handle first.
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
    return;
  }
  std::string from = PlainName(event.nick);
  std::string text = Clean(event.text);
  if (!tag.empty()) {
    if (auto speaker = SpeakerOf(text)) {
      from = BridgedName(speaker->first, event.nick);
      text = speaker->second;
    }
  }
  if (!TrimLeft(text).empty()) {
    Post(from, RemotePost{LocalEvent::Kind::kSay, channel.ids.local, "", text}, now);
  }
}

// Only the other bridges' notices mean something: their callers coming and
// going, and who is there when one joins.
void Relay::ChannelNotice(Channel& channel, const IrcEvent& event, const DateTime& now) {
  (void)now;
  if (!IsBridge(event.nick)) {
    return;
  }
  const std::string text = Clean(event.text);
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

void Relay::PrivateMessage(const IrcEvent& event, const DateTime& now) {
  if (const std::optional<irc::Ctcp> ctcp = irc::ParseCtcp(event.text)) {
    // VERSION is answered; every other CTCP (PING, TIME, DCC, ...) dropped.
    if (ctcp->command == "VERSION") {
      irc_.Send(OutLine{true, event.nick, config_.version, "VERSION"});
    }
    return;
  }
  std::string from = PlainName(event.nick);
  std::string text = Clean(event.text);
  if (IsBridge(event.nick)) {
    if (auto speaker = SpeakerOf(text)) {
      from = BridgedName(speaker->first, event.nick);
      text = speaker->second;
    }
  }
  const auto addressed = AddresseeOf(text);
  if (!addressed || TrimLeft(addressed->second).empty()) {
    irc_.Send(OutLine{true, event.nick, "Write \"Handle: text\" to whisper to a caller here."});
    return;
  }
  int local = channels_.empty() ? 0 : channels_.front().ids.local;
  Post(from,
       RemotePost{LocalEvent::Kind::kWhisper, local, addressed->first, addressed->second,
                  event.nick},
       now);
}

void Relay::MemberJoined(Channel& channel, const std::string& nick) {
  channel.members[irc::NickKey(nick)] = nick;
  if (IsBridge(nick)) {
    SendHere(channel);
  } else if (!config_.quietJoins) {
    tree_.PostArrival(channel.ids.local, PlainName(nick), true);
  }
  Publish(channel);
}

// A quit (no channel) leaves every channel.
void Relay::MemberLeft(Channel* only, const std::string& nick) {
  const std::string key = irc::NickKey(nick);
  for (Channel& channel : channels_) {
    if ((only != nullptr && &channel != only) || channel.members.erase(key) == 0) {
      continue;
    }
    // A bridge's callers go with it, without a notice each: its own
    // channel tells them its link went.
    if (channel.bridged.erase(key) == 0 && !IsBridge(nick) && !config_.quietJoins) {
      tree_.PostArrival(channel.ids.local, PlainName(nick), false);
    }
    Publish(channel);
  }
}

void Relay::Renamed(const std::string& from, const std::string& to) {
  const std::string old_key = irc::NickKey(from);
  if (auto name = realnames_.find(old_key); name != realnames_.end()) {
    realnames_[irc::NickKey(to)] = name->second;
    realnames_.erase(old_key);
  }
  for (Channel& channel : channels_) {
    if (channel.members.erase(old_key) == 0) {
      continue;
    }
    channel.members[irc::NickKey(to)] = to;
    if (auto handles = channel.bridged.extract(old_key)) {
      handles.key() = irc::NickKey(to);
      channel.bridged.insert(std::move(handles));
    }
    Publish(channel);
  }
}

void Relay::Realname(const std::string& nick, const std::string& realname) {
  const bool was_bridge = IsBridge(nick);
  realnames_[irc::NickKey(nick)] = realname;
  if (was_bridge || !IsBridge(nick)) {
    return;
  }
  // A member first taken for a plain user turns out to be a bridge.
  for (Channel& channel : channels_) {
    if (channel.members.contains(irc::NickKey(nick))) {
      SendHere(channel);
      Publish(channel);
    }
  }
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
      Send(OutLine{false, target, "<" + event.from + "> " + event.text}, now);
      break;
    case Kind::kAction:
      Send(OutLine{false, target, event.text, "ACTION"}, now);
      break;
    case Kind::kArrival:
      Send(OutLine{true, target, event.from + std::string(kArrivedText)}, now);
      break;
    case Kind::kDeparture:
      Send(OutLine{true, target, event.from + std::string(kLeftText)}, now);
      break;
    default:
      break;
  }
}

// To a plain IRC user as a private message; to a caller of another board
// through that board's bridge, addressed by handle.
void Relay::WhisperOut(const LocalEvent& event, const DateTime& now) {
  for (Channel& channel : channels_) {
    for (const auto& [key, nick] : channel.members) {
      if (auto handles = channel.bridged.find(key); handles != channel.bridged.end()) {
        for (const std::string& handle : handles->second) {
          if (SameName(BridgedName(handle, nick), event.to)) {
            Send(OutLine{false, nick, "<" + event.from + "> " + handle + ": " + event.text}, now);
            return;
          }
        }
      } else if (!IsBridge(nick) && SameName(PlainName(nick), event.to)) {
        Send(OutLine{false, nick, "<" + event.from + "> " + event.text}, now);
        return;
      }
    }
  }
  Log("a whisper from " + event.from + " to " + event.to + " found nobody of that name");
}

bool Relay::CanSendTo(const std::string& target) {
  if (!up_) {
    return false;
  }
  if (!IsChannelName(target)) {
    return true;
  }
  const Channel* channel = ChannelOfIrc(target);
  return channel != nullptr && channel->joined;
}

void Relay::Send(OutLine line, const DateTime& now) {
  line.text = WithoutChatColours(line.text);
  if (heldLocal_.empty() && CanSendTo(line.target)) {
    irc_.Send(line);
    return;
  }
  heldLocal_.push_back(HeldLine{MillisecondsOf(now), std::move(line)});
}

// In order: a line for a channel not joined yet holds back the ones after
// it, so that nothing overtakes.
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
          irc_.Send(OutLine{true, post.replyTo, "Nobody called " + post.to + " is here."});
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
    // A speaker quiet for a window needs no limit kept.
    if (done &&
        speaker->second.limit.MillisecondsUntilPost(now, config_.postBurst, config_.postSeconds) ==
            0 &&
        speakers_.size() > 100) {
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
    sooner(heldLocal_.front().at + kHoldMilliseconds - MillisecondsOf(now));
  }
  return due;
}

void Relay::Publish(Channel& channel) {
  std::vector<RelayedPerson> people;
  for (const auto& [key, nick] : channel.members) {
    if (auto handles = channel.bridged.find(key); handles != channel.bridged.end()) {
      for (const std::string& handle : handles->second) {
        people.push_back({BridgedName(handle, nick), nick, PersonKind::kBehindBridge});
      }
    } else if (!IsBridge(nick)) {
      people.push_back({PlainName(nick), nick, PersonKind::kIrcUser});
    }
  }
  tree_.SetPeople(channel.ids.local, people);
}

std::string Relay::TagOf(const std::string& nick) const {
  const auto name = realnames_.find(irc::NickKey(nick));
  if (name == realnames_.end() || !name->second.starts_with(kBridgeRealnamePrefix)) {
    return {};
  }
  return TrimRight(TrimLeft(name->second.substr(kBridgeRealnamePrefix.size())));
}

bool Relay::IsOwnNick(const std::string& nick) const {
  return irc::NickKey(nick) == irc::NickKey(irc_.OwnNick());
}

std::string Relay::PlainName(const std::string& nick) {
  return Unclashed(Clean(nick), kPlainIrcTag);
}

std::string Relay::BridgedName(const std::string& handle, const std::string& bridge_nick) {
  return Unclashed(handle, Clean(TagOf(bridge_nick)));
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

std::string Relay::Clean(std::string_view irc_text) const {
  return CleanText(irc::ShownText(irc_text));
}

Relay::Channel* Relay::ChannelOfIrc(std::string_view irc) {
  for (Channel& channel : channels_) {
    if (irc::NickKey(channel.ids.irc) == irc::NickKey(irc)) {
      return &channel;
    }
  }
  return nullptr;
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

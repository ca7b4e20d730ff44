#include "tools/bridge/bridge_tree.h"

#include <algorithm>
#include <utility>

#include "shared/bridge_format.h"
#include "util/text.h"

namespace nb::bridge {
BridgeTree::BridgeTree(Platform& platform, const Settings& settings, MessageFile& ring,
                       BridgeFile& file, std::string tag, std::function<void(std::string_view)> log)
    : nodes_(platform, settings),
      users_(platform, settings),
      file_(file),
      poster_(ring),
      reader_(ring, poster_),
      tag_(std::move(tag)),
      log_(std::move(log)) {}

bool BridgeTree::Claim(const std::vector<RelayChannel>& channels, std::uint32_t pid,
                       std::string* why) {
  for (const RelayChannel& channel : channels) {
    BridgeSlot slot;
    slot.channel = static_cast<std::uint16_t>(channel.local);
    slot.pid = pid;
    slot.tag = tag_;
    slot.ircChannel = channel.irc;
    const BridgeFile::ClaimResult claim = file_.ClaimSlot(slot);
    if (claim.claim != BridgeFile::Claim::kHeld) {
      *why = claim.claim == BridgeFile::Claim::kTwin
                 ? "another bridge (process " + std::to_string(claim.holder) +
                       ") already bridges " + channel.irc + "'s channel of this tree"
                 : "the bridge file: " + claim.why;
      Release();
      return false;
    }
    held_.push_back(SlotOfChannel(channel.local));
    reader_.Relay(static_cast<std::uint16_t>(channel.local));
  }
  return true;
}

void BridgeTree::Release() {
  for (int slot : held_) {
    file_.ReleaseSlot(slot);
  }
  held_.clear();
}

std::vector<LocalEvent> BridgeTree::TakeLocal() {
  std::vector<LocalEvent> events;
  while (std::optional<TreeEvent> event = reader_.Next()) {
    LocalEvent local{LocalEvent::Kind::kSay, event->channel, event->from, event->to, event->text};
    switch (event->kind) {
      case TreeEvent::Kind::kLine:
      case TreeEvent::Kind::kWrappedLine:
        local.kind = LocalEvent::Kind::kSay;
        break;
      case TreeEvent::Kind::kAction:
        local.kind = LocalEvent::Kind::kAction;
        break;
      case TreeEvent::Kind::kArrival:
        local.kind = LocalEvent::Kind::kArrival;
        break;
      case TreeEvent::Kind::kDeparture:
        local.kind = LocalEvent::Kind::kDeparture;
        break;
      case TreeEvent::Kind::kWhisper:
        local.kind = LocalEvent::Kind::kWhisper;
        break;
    }
    events.push_back(std::move(local));
  }
  return events;
}

void BridgeTree::PostSay(int channel, const std::string& from, std::string_view text) {
  poster_.Say(static_cast<std::uint16_t>(channel), from, text);
}

void BridgeTree::PostAction(int channel, const std::string& from, std::string_view action) {
  poster_.Act(static_cast<std::uint16_t>(channel), from, action);
}

void BridgeTree::PostArrival(int channel, const std::string& who, bool arrived) {
  if (arrived) {
    poster_.Arrive(static_cast<std::uint16_t>(channel), who);
  } else {
    poster_.Leave(static_cast<std::uint16_t>(channel), who);
  }
}

// Only to a caller in a bridged channel: a whisper shows in the channel of
// the addressee's node.
bool BridgeTree::PostWhisper(const std::string& to_handle, const std::string& from,
                             std::string_view text) {
  const std::optional<LocalCaller> caller = nodes_.Find(to_handle);
  if (!caller || caller->state != SessionState::InChannel || !Bridged(caller->channel)) {
    return false;
  }
  poster_.Whisper(caller->channel, from, caller->handle, text);
  return true;
}

void BridgeTree::PostNotice(int channel, const std::string& from, std::string_view text) {
  poster_.Say(static_cast<std::uint16_t>(channel), from, text);
}

bool BridgeTree::IsLocalName(const std::string& name) {
  return nodes_.Find(name).has_value() || users_.HandleStored(name);
}

std::vector<std::string> BridgeTree::LocalHandles(int channel) {
  std::vector<std::string> handles;
  for (const LocalCaller& caller : nodes_.InChannel(static_cast<std::uint16_t>(channel))) {
    handles.push_back(caller.handle);
  }
  return handles;
}

void BridgeTree::SetPeople(int channel, const std::vector<RelayedPerson>& people) {
  const int slot = SlotOfChannel(channel);
  std::vector<RemotePerson> records;
  std::vector<std::string>& names = remote_[channel];
  names.clear();
  for (const RelayedPerson& person : people) {
    records.push_back(
        {static_cast<std::uint8_t>(slot),
         person.kind == PersonKind::kIrcUser ? RemoteKind::kIrcUser : RemoteKind::kBehindBridge,
         person.displayName, person.reach});
    names.push_back(person.displayName);
  }
  std::size_t listed = 0;
  if (file_.ReplacePeople(slot, records, &listed) == 0 && listed < records.size()) {
    log_("the bridge file is full: " + std::to_string(records.size() - listed) +
         " remote people are not listed");
  }
  std::vector<std::string> all;
  for (const auto& [where, list] : remote_) {
    all.insert(all.end(), list.begin(), list.end());
  }
  reader_.SetRemoteNames(all);
}

void BridgeTree::SetLinkUp(int channel, bool up) {
  file_.SetLinkUp(SlotOfChannel(channel), up);
}

bool BridgeTree::Bridged(int channel) const {
  return std::find(held_.begin(), held_.end(), SlotOfChannel(channel)) != held_.end();
}

}  // namespace nb::bridge

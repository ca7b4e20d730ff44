#include "bridge/tree_reader.h"

#include "bridge/tree_poster.h"
#include "shared/message_file.h"
#include "shared/message_types.h"
#include "util/text.h"

namespace nb {
namespace {

std::optional<TreeEvent::Kind> KindOf(std::uint16_t type) {
  using Kind = TreeEvent::Kind;
  switch (type) {
    case MsgSay:
      return Kind::kLine;
    case MsgSayWrapped:
      return Kind::kWrappedLine;
    case MsgActAll:
    case MsgActOthers:
      return Kind::kAction;
    case MsgArrive:
    case MsgJoin:
      return Kind::kArrival;
    case MsgDepart:
    case MsgLeave:
    case MsgDropped:
    case MsgTimeUp:
      return Kind::kDeparture;
    case MsgWhisper:
      return Kind::kWhisper;
    default:
      return std::nullopt;
  }
}

}  // namespace

TreeReader::TreeReader(MessageFile& ring, TreePoster& own) : ring_(ring), own_(own) {}

void TreeReader::Relay(std::uint16_t channel, bool relayed) {
  if (relayed) {
    channels_.insert(channel);
  } else {
    channels_.erase(channel);
  }
}

void TreeReader::SetRemoteNames(const std::vector<std::string>& names) {
  remote_.clear();
  for (const std::string& name : names) {
    remote_.insert(UpperCase(name));
  }
}

bool TreeReader::IsRemote(std::string_view name) const {
  return remote_.count(UpperCase(name)) != 0;
}

std::optional<TreeEvent> TreeReader::Next() {
  // No bell is listened to: the header is looked at on every call.
  ring_.LookAgain();
  while (ring_.MessageWaiting()) {
    ring_.ReadNextMessage();
    const MessageRecord& message = ring_.buffer();
    if (own_.TakeOwn(message)) {
      continue;
    }
    if (std::optional<TreeEvent> event = EventOf(message)) {
      return event;
    }
  }
  return std::nullopt;
}

std::optional<TreeEvent> TreeReader::EventOf(const MessageRecord& message) const {
  const std::optional<TreeEvent::Kind> kind = KindOf(message.type);
  if (!kind || channels_.count(message.channel) == 0 || IsRemote(message.fromName)) {
    return std::nullopt;
  }
  if (*kind == TreeEvent::Kind::kWhisper && !IsRemote(message.toName)) {
    return std::nullopt;
  }
  TreeEvent event;
  event.kind = *kind;
  event.type = message.type;
  event.channel = message.channel;
  event.from = CleanText(message.fromName);
  if (event.from.empty()) {
    return std::nullopt;
  }
  if (*kind == TreeEvent::Kind::kWhisper) {
    event.to = CleanText(message.toName);
  }
  // A lost connection's text names the ghost's claim, which nobody is shown.
  if (*kind != TreeEvent::Kind::kArrival && *kind != TreeEvent::Kind::kDeparture) {
    event.text = CleanUncolouredText(message.text);
  }
  return event;
}

}  // namespace nb

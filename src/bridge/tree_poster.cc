#include "bridge/tree_poster.h"

#include <algorithm>
#include <vector>

#include "bridge/tree_names.h"
#include "shared/message_file.h"
#include "shared/message_types.h"
#include "util/text.h"

namespace nb {
namespace {

// Posts the reader has not met yet: a reader that falls a whole ring
// behind never meets the oldest, which go rather than pile up.
constexpr std::size_t kMostRemembered = 1024;

// The fields a post sets; the unused bytes are the writer's to leave.
bool SamePost(const MessageRecord& a, const MessageRecord& b) {
  return a.type == b.type && a.channel == b.channel && a.fromName == b.fromName &&
         a.toName == b.toName && a.text == b.text;
}

}  // namespace

void TreePoster::Say(std::uint16_t channel, std::string_view from, std::string_view text) {
  const std::vector<std::string> parts = WrapAsTyped(text);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Post(i + 1 < parts.size() ? MsgSayWrapped : MsgSay, channel, from, "", parts[i]);
  }
}

void TreePoster::Act(std::uint16_t channel, std::string_view from, std::string_view action) {
  const std::string deed = TrimRight(TrimLeft(CleanText(action)));
  if (!deed.empty()) {
    // The sentence names its actor as the door's onlookers' texts do.
    Post(MsgActAll, channel, from, "", CleanText(from) + " " + deed);
  }
}

void TreePoster::Arrive(std::uint16_t channel, std::string_view from) {
  Post(MsgJoin, channel, from, "", "");
}

void TreePoster::Leave(std::uint16_t channel, std::string_view from) {
  Post(MsgLeave, channel, from, "", "");
}

void TreePoster::Whisper(std::uint16_t channel, std::string_view from, std::string_view to,
                         std::string_view text) {
  for (const std::string& part : WrapAsTyped(text)) {
    Post(MsgWhisper, channel, from, to, part);
  }
}

void TreePoster::Post(std::uint16_t type, std::uint16_t channel, std::string_view from,
                      std::string_view to, std::string_view text) {
  MessageRecord message;
  message.type = type;
  message.channel = channel;
  message.fromName = CutText(CleanText(from), kMessageNameChars);
  message.toName = CutText(CleanText(to), kMessageNameChars);
  message.text = CutText(CleanText(text), kMessageTextChars);
  if (message.fromName.empty()) {
    return;
  }
  if (posted_.size() >= kMostRemembered) {
    posted_.pop_front();
  }
  posted_.push_back(message);
  ring_.AppendMessage(message);
}

bool TreePoster::TakeOwn(const MessageRecord& message) {
  const auto own = std::find_if(posted_.begin(), posted_.end(),
                                [&](const MessageRecord& post) { return SamePost(post, message); });
  if (own == posted_.end()) {
    return false;
  }
  posted_.erase(posted_.begin(), own + 1);
  return true;
}

}  // namespace nb

#include "chat/line_rules.h"

#include <cstdint>

#include "chat/chat_context.h"
#include "config/profanity.h"
#include "config/settings.h"
#include "present/display_file.h"
#include "shared/shared_files.h"

namespace nb {
namespace {

bool FilterApplies(ChatContext& context) {
  const int channel = context.own().channel;
  if (channel == 0) {
    return true;
  }
  if (channel <= kLastNodeChannel) {
    return !context.settings.privateProfanity;
  }
  const RoomRecord* room = context.settings.Room(channel);
  return room == nullptr || !room->profanityAllowed;
}

}  // namespace

bool AllAlone(ChatContext& context) {
  NodeFile& nodes = context.shared.nodes();
  const NodeFile::Batch batch(nodes);
  const std::uint16_t channel = context.own().channel;
  for (int n = 1; n <= context.settings.nodeRecords; ++n) {
    if (n == context.own_node() || !nodes.StoredIn(n, SessionState::InChannel, channel)) {
      continue;
    }
    NodeRecord other;
    nodes.ReadNode(n, &other);
    if (other.session_state() == SessionState::InChannel &&
        other.channel == context.own().channel) {
      return false;
    }
  }
  return true;
}

bool UseUpLine(ChatContext& context) {
  std::int16_t& left = context.settings.linesLeft;
  if (left > 0) {
    --left;
  }
  if (left != 0) {
    return false;
  }
  context.shared.users().SaveCaller();
  context.display.ShowDisplayFile("MAXLINES");
  return true;
}

bool ProfanityRefused(ChatContext& context, std::string_view text) {
  if (!FilterApplies(context) || !context.profanity.ContainsProfanity(text)) {
    return false;
  }
  context.display.ShowDisplayFile("PROFANIT");
  return true;
}

}  // namespace nb

#include "chat/backlog.h"

#include <cstdint>

#include "chat/chat_context.h"
#include "chat/reception.h"
#include "chat/said_lines.h"
#include "config/settings.h"
#include "shared/node_format.h"
#include "shared/shared_files.h"

namespace nb {
namespace {

constexpr std::uint16_t kBacklogHeading = 205;

}  // namespace

void Backlog::ShowOnEntering() {
  if (context_.settings.backlogLines <= 0) {
    return;
  }
  const NodeRecord& own = context_.own();
  // A node channel is its owner's room, usually locked: what was said there
  // before is not for whoever comes in now (a caller invited later, the
  // next caller on that node).
  if (IsNodeChannel(own.channel)) {
    return;
  }
  const std::vector<MessageRecord> lines = context_.shared.messages().RecentMessages(
      static_cast<std::size_t>(context_.settings.backlogLines), [&](const MessageRecord& message) {
        return IsSaidLine(message) && ShownInChannel(message, own, ignores_);
      });
  if (lines.empty()) {
    return;
  }
  context_.SendPrompt(kBacklogHeading);
  for (const MessageRecord& line : lines) {
    ShowSaid(context_, line);
  }
}

}  // namespace nb

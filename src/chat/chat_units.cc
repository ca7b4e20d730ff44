#include "chat/chat_units.h"

#include "shared/shared_files.h"

namespace nb {

ChatUnits::ChatUnits(ChatContext& context, const ActionSets& actions)
    : backlog(context, ignores),
      requests(context.Now()),
      split(context.terminal, context.prompts, context.display, context.shared.nodes(),
            context.shared.streams(), context.logs, context.settings),
      lists(context.terminal, context.prompts, context.display, context.shared.nodes(),
            context.shared.users(), context.shared.bridges(), context.settings,
            [this](std::string_view name) { return ignores.IsIgnored(name); }),
      config_screen(context.terminal, context.prompts, context.display, context.settings),
      expansion(actions, context.shared.nodes(), context.prompts),
      private_chat(context, requests, backlog),
      whisper(context, requests, private_chat, ignores),
      sysop(context),
      channels(context, backlog, lists, split),
      commands(context, channels, whisper, sysop, lists, actions, config_screen),
      lines(context, commands, lists, actions, expansion),
      incoming(context, channels, ignores, requests, private_chat, split) {}

}  // namespace nb

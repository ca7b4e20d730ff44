#include "chat/chat_units.h"

#include "shared/shared_files.h"

namespace nb {

ChatUnits::ChatUnits(Session& session, const ActionSets& actions)
    : requests(session.Now()),
      split(session.terminal, session.prompts, session.display, session.shared.nodes(),
            session.shared.streams(), session.logs, session.settings),
      lists(session.terminal, session.prompts, session.display, session.shared.nodes(),
            session.shared.users(), session.settings,
            [this](std::string_view name) { return ignores.IsIgnored(name); }),
      config_screen(session.terminal, session.prompts, session.display, session.settings),
      expansion(actions, session.shared.nodes(), session.prompts),
      private_chat(session, requests),
      whisper(session, requests, private_chat, ignores),
      sysop(session),
      channels(session, lists, split),
      commands(session, channels, whisper, sysop, lists, actions, config_screen),
      lines(session, commands, lists, actions, expansion),
      incoming(session, channels, commands, lists, ignores, requests, private_chat, split) {}

}  // namespace nb

#include "chat/chat_context.h"

#include "platform/platform.h"
#include "present/prompt_file.h"
#include "shared/shared_files.h"

namespace nb {

ChatContext::ChatContext(Platform& platform, LocalWriter& local, Logs& logs, const DropFile& drop,
                         Settings& settings, Terminal& terminal, PromptFile& prompts,
                         DisplayFiles& display, SharedFiles& shared, StatusLines& status,
                         const ProfanityList& profanity)
    : platform(platform),
      local(local),
      logs(logs),
      drop(drop),
      settings(settings),
      terminal(terminal),
      prompts(prompts),
      display(display),
      shared(shared),
      status(status),
      profanity(profanity) {}

NodeRecord& ChatContext::own() {
  return shared.nodes().own();
}

int ChatContext::own_node() {
  return shared.nodes().own_node();
}

SessionState ChatContext::state() {
  return own().session_state();
}

// The state goes into the record before the write, because other nodes learn of it only by reading
// the written record.
void ChatContext::SetState(SessionState state) {
  own().set_session_state(state);
  shared.nodes().WriteOwn();
}

int ChatContext::MillisecondsUntilPost() {
  return posting.MillisecondsUntilPost(platform.clock().Now(), settings.postBurst,
                                       settings.postSeconds);
}

void ChatContext::CountPosts(std::uint32_t posts) {
  posting.Count(platform.clock().Now(), static_cast<int>(posts), settings.postBurst,
                settings.postSeconds);
}

// The channel is read from the own record now, so a notice meant for the old channel must be
// posted before that field changes.
void ChatContext::Post(std::uint16_t type) {
  PostTo(type, "", own().channel);
}

void ChatContext::PostTo(std::uint16_t type, std::string_view to, std::uint16_t channel,
                         std::string_view text) {
  NotePost();
  shared.messages().PostMessage(type, own().userName, to, channel, own().gender, text);
}

void ChatContext::SendPrompt(std::uint16_t n, std::string_view substitution, LineEnd line_end) {
  terminal.SendText(prompts.GetPrompt(n), substitution, line_end);
}

std::string ChatContext::NameColour(int gender) {
  return nb::NameColour(prompts, gender);
}

TimeStamp ChatContext::Now() {
  return StampNow(platform.clock().Now());
}

std::uint32_t ChatContext::Ticks() {
  return platform.clock().Ticks();
}

}  // namespace nb

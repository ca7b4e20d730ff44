#include "chat/line_handler.h"

#include <algorithm>

#include "chat/chat_context.h"
#include "chat/command_table.h"
#include "chat/line_rules.h"
#include "config/settings.h"
#include "present/action_expansion.h"
#include "present/action_list.h"
#include "present/display_file.h"
#include "present/lists.h"
#include "present/prompt_numbers.h"
#include "shared/shared_files.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kNoCarets = 110;
constexpr std::uint16_t kLineSent = 111;

}  // namespace

void LineHandler::HandleLine(std::string_view line, bool wrapped) {
  if (context_.state() != SessionState::InChannel) {
    return;
  }
  if (line.empty()) {
    lists_.ShowWhoIsHere();
  } else if (line.front() == '/') {
    commands_.DispatchCommand(line, wrapped);
  } else {
    SayLine(line, wrapped);
  }
  // A command may have left the channel, and then the input prompt must not be drawn over what it
  // started.
  if (context_.state() == SessionState::InChannel) {
    context_.input->RestoreInput();
  }
}

void LineHandler::SayLine(std::string_view line, bool wrapped) {
  if (line.find('^') != std::string_view::npos) {
    context_.SendPrompt(kNoCarets);
    return;
  }
  std::int16_t& left = context_.settings.linesLeft;
  if (left == 0) {
    context_.display.ShowDisplayFile("MAXLINES");
    return;
  }
  if (ProfanityRefused(context_, line)) {
    return;
  }
  if (ActionSetOf(TrimRight(WordAt(line, 1))) >= 0) {
    DoAction(line);
    return;
  }
  if (left > 0 && --left == 0) {
    context_.shared.users().SaveCaller();
  }
  if (AllAlone(context_)) {
    context_.display.ShowDisplayFile("ALLALONE");
  }
  context_.PostTo(wrapped ? MsgSayWrapped : MsgSay, "", context_.own().channel, line);
  if (!wrapped && context_.settings.messageConfirm) {
    context_.SendPrompt(kLineSent);
  }
}

int LineHandler::ActionSetOf(std::string_view verb) {
  const int room = RoomActionSet(context_.own().channel);
  if (room != 0 && actions_.IsActionVerb(verb, room)) {
    return room;
  }
  return actions_.IsActionVerb(verb, 0) ? 0 : -1;
}

void LineHandler::DoAction(std::string_view line) {
  // An action that would use up the last line allowed is not performed.
  if (UseUpLine(context_)) {
    return;
  }
  const std::string verb = TrimRight(WordAt(line, 1));
  const std::string rest = TrimRight(WordsFrom(line, 2));
  // DoAction can be called with a verb that no set has; -1 then becomes the general set.
  const int set = std::max(ActionSetOf(verb), 0);
  const std::string actor = expansion_.ExpandAction(verb, rest, set, ActionView::kActor);
  const std::string target = expansion_.ExpandAction(verb, rest, set, ActionView::kTarget);
  // The expander holds these from the expansion just made, so they are read after it.
  const std::string to = expansion_.action_target();
  const bool secret = expansion_.secret_action();
  const std::string onlookers = expansion_.ExpandAction(verb, rest, set, ActionView::kOnlookers);

  context_.SendPrompt(prompt::kActionColour, {}, LineEnd::kNone);
  context_.terminal.SendText(actor);
  const std::uint16_t channel = context_.own().channel;
  if (to.empty()) {
    context_.terminal.SendLine("");
    context_.PostTo(MsgActAll, "", channel, onlookers);
    return;
  }
  if (secret) {
    context_.SendPrompt(prompt::kSecretMark);
  } else {
    context_.terminal.SendLine("");
  }
  context_.PostTo(secret ? MsgActSecret : MsgActTarget, to, channel, target);
  if (!secret) {
    context_.PostTo(MsgActOthers, to, channel, onlookers);
  }
}

}  // namespace nb

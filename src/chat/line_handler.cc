#include "chat/line_handler.h"

#include <algorithm>

#include "chat/command_table.h"
#include "chat/session.h"
#include "config/profanity.h"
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

bool FilterApplies(Session& session) {
  const int channel = session.own().channel;
  if (channel == 0) {
    return true;
  }
  if (channel <= kLastNodeChannel) {
    return !session.settings.privateProfanity;
  }
  const RoomRecord* room = session.settings.Room(channel);
  return room == nullptr || !room->profanityAllowed;
}

}  // namespace

bool AllAlone(Session& session) {
  NodeFile& nodes = session.shared.nodes();
  for (int n = 1; n <= session.settings.nodeRecords; ++n) {
    if (n == session.own_node()) {
      continue;
    }
    NodeRecord other;
    nodes.ReadNode(n, &other);
    if (other.session_state() == SessionState::InChannel &&
        other.channel == session.own().channel) {
      return false;
    }
  }
  return true;
}

bool UseUpLine(Session& session) {
  std::int16_t& left = session.settings.linesLeft;
  if (left > 0) {
    --left;
  }
  if (left != 0) {
    return false;
  }
  session.shared.users().SaveCaller();
  session.display.ShowDisplayFile("MAXLINES");
  return true;
}

bool ProfanityRefused(Session& session, std::string_view text) {
  if (!FilterApplies(session) || !session.profanity.ContainsProfanity(text)) {
    return false;
  }
  session.display.ShowDisplayFile("PROFANIT");
  return true;
}

void LineHandler::HandleLine(std::string_view line, bool wrapped) {
  if (session_.state() != SessionState::InChannel) {
    return;
  }
  if (line.empty()) {
    lists_.ShowWhoIsHere();
  } else if (line.front() == '/') {
    commands_.DispatchCommand(line, wrapped);
  } else {
    SayLine(line, wrapped);
  }
  if (session_.state() == SessionState::InChannel) {
    session_.input->RestoreInput();
  }
}

void LineHandler::SayLine(std::string_view line, bool wrapped) {
  if (line.find('^') != std::string_view::npos) {
    session_.SendPrompt(kNoCarets);
    return;
  }
  std::int16_t& left = session_.settings.linesLeft;
  if (left == 0) {
    session_.display.ShowDisplayFile("MAXLINES");
    return;
  }
  if (ProfanityRefused(session_, line)) {
    return;
  }
  if (!session_.MayPost()) {
    return;
  }
  if (ActionSetOf(TrimRight(WordAt(line, 1))) >= 0) {
    DoAction(line);
    return;
  }
  if (left > 0 && --left == 0) {
    session_.shared.users().SaveCaller();
  }
  if (AllAlone(session_)) {
    session_.display.ShowDisplayFile("ALLALONE");
  }
  session_.PostTo(wrapped ? MsgSayWrapped : MsgSay, "", session_.own().channel, line);
  if (!wrapped && session_.settings.messageConfirm) {
    session_.SendPrompt(kLineSent);
  }
}

int LineHandler::ActionSetOf(std::string_view verb) {
  const int room = RoomActionSet(session_.own().channel);
  if (room != 0 && actions_.IsActionVerb(verb, room)) {
    return room;
  }
  return actions_.IsActionVerb(verb, 0) ? 0 : -1;
}

void LineHandler::DoAction(std::string_view line) {
  // An action that would use up the last line allowed is not performed.
  if (UseUpLine(session_)) {
    return;
  }
  const std::string verb = TrimRight(WordAt(line, 1));
  const std::string rest = TrimRight(WordsFrom(line, 2));
  const int set = std::max(ActionSetOf(verb), 0);
  const std::string actor = expansion_.ExpandAction(verb, rest, set, ActionView::kActor);
  const std::string target = expansion_.ExpandAction(verb, rest, set, ActionView::kTarget);
  const std::string to = expansion_.action_target();
  const bool secret = expansion_.secret_action();
  const std::string onlookers = expansion_.ExpandAction(verb, rest, set, ActionView::kOnlookers);

  session_.SendPrompt(prompt::kActionColour, {}, LineEnd::kNone);
  session_.terminal.SendText(actor);
  const std::uint16_t channel = session_.own().channel;
  if (to.empty()) {
    session_.terminal.SendLine("");
    session_.PostTo(MsgActAll, "", channel, onlookers);
    return;
  }
  if (secret) {
    session_.SendPrompt(prompt::kSecretMark);
  } else {
    session_.terminal.SendLine("");
  }
  session_.PostTo(secret ? MsgActSecret : MsgActTarget, to, channel, target);
  if (!secret) {
    session_.PostTo(MsgActOthers, to, channel, onlookers);
  }
}

}  // namespace nb

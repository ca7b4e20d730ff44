#include "chat/command_table.h"

#include <array>

#include "chat/channels.h"
#include "chat/chat_context.h"
#include "chat/line_rules.h"
#include "chat/sysop_commands.h"
#include "chat/whisper_page.h"
#include "config/settings.h"
#include "present/action_list.h"
#include "present/config_screen.h"
#include "present/display_file.h"
#include "present/lists.h"
#include "present/prompt_numbers.h"
#include "shared/shared_files.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kTimeLeft = 94;
constexpr std::uint16_t kConfigOpened = 144;

// The words are held in the row itself: an initializer_list member would
// point at a temporary array that is gone once the table is built.
struct CommandRow {
  std::array<std::string_view, 5> words;  // unused places stay empty
  bool sysop_only;
  void (CommandTable::*run)(const CommandLine&);
};

// Tried from the top; the first row with the word runs.
const std::array kCommandRows = {
    CommandRow{{"KILLUSER", "KILL"}, true, &CommandTable::Kill},
    CommandRow{{"BROADCAST"}, true, &CommandTable::Broadcast},
    CommandRow{{"EVAC"}, true, &CommandTable::Evacuate},
    CommandRow{{"HIDE"}, true, &CommandTable::Hide},
    CommandRow{{"USERS", "U", "#"}, false, &CommandTable::Users},
    CommandRow{{"ROOMS", "ROOM", "ROOMLIST", "SCAN", "S"}, false, &CommandTable::Rooms},
    CommandRow{{"CONFIG", "CFG", "EDIT", "E"}, false, &CommandTable::Configure},
    CommandRow{{"JOIN", "J"}, false, &CommandTable::Join},
    CommandRow{{"CHAT"}, false, &CommandTable::Chat},
    CommandRow{{"PAGE", "P"}, false, &CommandTable::Page},
    CommandRow{{"INVITE"}, false, &CommandTable::Invite},
    CommandRow{{"UNINVITE"}, false, &CommandTable::Uninvite},
    CommandRow{{"LOCK"}, false, &CommandTable::Lock},
    CommandRow{{"UNLOCK"}, false, &CommandTable::Unlock},
    CommandRow{{"SPLIT"}, false, &CommandTable::Split},
    CommandRow{{"TITLE"}, false, &CommandTable::Title},
    CommandRow{{"IGNORE", "IGN"}, false, &CommandTable::Ignore},
    CommandRow{{"UNIGNORE", "UNIGN"}, false, &CommandTable::Unignore},
    CommandRow{{"DND"}, false, &CommandTable::DoNotDisturb},
    CommandRow{{"RL", "R", "INFO", "I"}, false, &CommandTable::Info},
    CommandRow{{"ACTION", "A"}, false, &CommandTable::Action},
    CommandRow{{"TIMELEFT", "TIME", "LEFT", "T"}, false, &CommandTable::TimeLeft},
    CommandRow{{"QUIT", "Q", "EXIT", "X"}, false, &CommandTable::Quit},
    CommandRow{{"HELP", "?"}, false, &CommandTable::Help},
    // The addressee follows the command word: "/WHISPER bob hi".
    CommandRow{{"WHISPER", "WSPR"}, false, &CommandTable::WhisperNamed},
};

bool RowTakes(const CommandRow& row, std::string_view word) {
  for (std::string_view w : row.words) {
    // Without the test for empty places, a lone "/" would give an empty word and match the unused
    // places of the first row tried.
    if (!w.empty() && w == word) {
      return true;
    }
  }
  return false;
}

}  // namespace

void CommandTable::DispatchCommand(std::string_view line, bool wrapped) {
  // In any other state the line is dropped without an answer.
  if (context_.state() != SessionState::InChannel) {
    return;
  }
  CommandLine command;
  command.line = line;
  command.wrapped = wrapped;
  const std::string first = WordAt(line, 1);
  // The first character is cut off as the command sign without being looked at; the empty case is
  // kept apart because substr(1) throws on an empty string. "/Join ann" gives the word JOIN, the
  // rest "ann" and the upper-cased rest "ANN".
  command.word = UpperCase(first.empty() ? first : first.substr(1));
  command.rest = WordsFrom(line, 2);
  command.upper_rest = UpperCase(command.rest);
  for (const CommandRow& row : kCommandRows) {
    // For other callers these rows are passed over rather than refused, so their "/KILL bob"
    // matches nothing and ends up as a whisper of "KILL bob".
    if (row.sysop_only && !context_.settings.isSysop) {
      continue;
    }
    if (RowTakes(row, command.word)) {
      (this->*row.run)(command);
      return;
    }
  }
  // Any other word names the user whispered to.
  Whisper(command);
}

void CommandTable::Kill(const CommandLine& c) {
  sysop_.Kill(c.rest);
}
void CommandTable::Broadcast(const CommandLine& c) {
  sysop_.Broadcast(c.rest);
}
void CommandTable::Evacuate(const CommandLine&) {
  sysop_.Evacuate();
}
void CommandTable::Hide(const CommandLine&) {
  sysop_.Hide();
}

void CommandTable::Users(const CommandLine&) {
  context_.terminal.SendLine("");
  lists_.ShowUserList();
  context_.terminal.SendLine("");
}

void CommandTable::Rooms(const CommandLine&) {
  context_.terminal.SendLine("");
  lists_.ShowRoomList();
  context_.terminal.SendLine("");
}

// EnterConfiguration: the caller steps out of the channel into the
// profile screen.
void CommandTable::Configure(const CommandLine&) {
  context_.terminal.SendLine("");
  // The line being typed is forgotten first, and without asking for the prompt again, so that the
  // chat prompt does not come back over the settings screen.
  context_.input->ClearInput(false);
  context_.input->StartConfiguration();
  context_.Post(MsgAway);
  context_.SendPrompt(prompt::kSteppedAway);
  context_.Post(MsgConfigStart);
  context_.SendPrompt(kConfigOpened);
  context_.terminal.SendLine("");
  config_screen_.ShowSettingsScreen(context_.shared.users().caller());
  // The state changes last: until the notices are posted and the screen is shown, the node's
  // record still has the caller in the channel.
  context_.SetState(SessionState::Configuring);
}

// Join expects its text upper-cased, unlike Title or Invite, which get it as typed.
void CommandTable::Join(const CommandLine& c) {
  channels_.Join(c.upper_rest);
}
void CommandTable::Chat(const CommandLine& c) {
  whisper_.Chat(c.rest);
}
void CommandTable::Page(const CommandLine& c) {
  whisper_.Page(c.rest);
}
void CommandTable::Invite(const CommandLine& c) {
  channels_.Invite(c.rest, true);
}
void CommandTable::Uninvite(const CommandLine& c) {
  channels_.Invite(c.rest, false);
}
void CommandTable::Lock(const CommandLine&) {
  channels_.Lock(true);
}
void CommandTable::Unlock(const CommandLine&) {
  channels_.Lock(false);
}
void CommandTable::Split(const CommandLine&) {
  channels_.Split();
}
void CommandTable::Title(const CommandLine& c) {
  channels_.Title(c.rest);
}
void CommandTable::Ignore(const CommandLine& c) {
  whisper_.Ignore(c.upper_rest);
}
void CommandTable::Unignore(const CommandLine& c) {
  whisper_.Unignore(c.upper_rest);
}
void CommandTable::DoNotDisturb(const CommandLine&) {
  whisper_.ToggleDoNotDisturb();
}
void CommandTable::Info(const CommandLine& c) {
  lists_.ShowUserInfo(c.upper_rest);
}

void CommandTable::Action(const CommandLine& c) {
  // Only the single word counts: "/ACTION list please" goes out as an action.
  if (c.upper_rest == "LIST") {
    actions_.ListActions(0, context_.terminal, context_.prompts);
    // Set 0 is listed in every channel; a room's own set follows it when there is one.
    if (const int room = RoomActionSet(context_.own().channel); room != 0) {
      actions_.ListActions(room, context_.terminal, context_.prompts);
    }
    return;
  }
  if (c.rest.empty()) {
    context_.display.ShowDisplayFile("ACTNHELP");
    return;
  }
  // Both checks come after LIST and the bare command, so asking for help or the list passes
  // through neither. When either returns true, nothing is posted.
  if (UseUpLine(context_)) {
    return;
  }
  if (ProfanityRefused(context_, c.line)) {
    return;
  }
  // For the caller John Q, "/A waves" becomes "John Q waves". The name is part of the text itself,
  // and the same string is posted and then shown to the caller.
  const std::string text = context_.own().userName + " " + c.rest;
  context_.PostTo(MsgActAll, "", context_.own().channel, text);
  // The colour prompt is sent without a line end so that the text follows it on the same line.
  context_.SendPrompt(prompt::kActionColour, {}, LineEnd::kNone);
  context_.terminal.SendLine(text);
}

void CommandTable::TimeLeft(const CommandLine&) {
  context_.SendPrompt(kTimeLeft, TimeLeftText(context_.own().endsAt, context_.Now()));
}

void CommandTable::Quit(const CommandLine&) {
  context_.leave_requested = true;
  context_.end_reason = "the caller quit";
}

void CommandTable::Help(const CommandLine&) {
  context_.display.ShowDisplayFile("CMDLIST");
}

// The rest already starts with the addressee, so "/WSPR bob hi" and "/bob hi" both hand over "bob
// hi".
void CommandTable::WhisperNamed(const CommandLine& c) {
  whisper_.Whisper(c.rest, c.wrapped);
}

// The text is cut from the line itself, not taken from the rest, because here the command word is
// the addressee and must stay in front.
void CommandTable::Whisper(const CommandLine& c) {
  whisper_.Whisper(c.line.substr(1), c.wrapped);
}

}  // namespace nb

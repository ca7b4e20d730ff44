#include "session/line_input.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "chat/channels.h"
#include "chat/line_handler.h"
#include "chat/line_rules.h"
#include "chat/private_chat.h"
#include "config/settings.h"
#include "present/display_file.h"
#include "present/prompt_file.h"
#include "present/prompt_numbers.h"
#include "present/split_screen.h"
#include "session/periodic_check.h"
#include "session/profile_input.h"
#include "shared/shared_files.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kInputPrompt = 104;
constexpr std::uint16_t kPostsHeld = 198;
// For a prompt file whose record is empty, or still holds the text of the
// releases that refused such posts: told now, it would be untrue.
constexpr const char* kPostsHeldText =
    "@0C@You are posting too fast: what you type waits a moment, then goes out in order.";
constexpr const char* kPostsRefusedText =
    "@0C@You are posting too fast; that was not sent. Wait a moment, then go on.";

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;

// The words that end a private chat or the split screen.
bool IsQuitWord(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kQuitWords = {"X",     "QUIT", "EXIT", "/QUIT",
                                                                 "/EXIT", "/Q",   "/X"};
  // The whole line must equal one of the words in any case: "Quit" ends the chat, "quit now" does
  // not.
  const std::string upper = UpperCase(text);
  for (std::string_view word : kQuitWords) {
    if (upper == word) {
      return true;
    }
  }
  return false;
}

}  // namespace

void LineInput::HandleInputKey(std::uint8_t key) {
  CallerKey typed{key, EditKey::kNone};
  if (key == 0) {
    typed = context_.terminal.ReadCallerKey();
    units_.check.NoteKey();
  }
  if (typed.edit != EditKey::kNone) {
    // Only the line being typed in a channel has a use for them.
    if (context_.state() == SessionState::InChannel) {
      InChannelEditKey(typed.edit);
    }
    return;
  }
  // Whatever this key posts on the caller's behalf (a line, a command's
  // notices, leaving a screen) counts against their allowance.
  const std::uint32_t posts_before = context_.posts();
  HandleKeyIn(context_.state(), typed.ch);
  context_.CountPosts(context_.posts() - posts_before);
}

bool LineInput::KeysHeld() {
  switch (context_.state()) {
    case SessionState::PrivateChat:
    case SessionState::SplitScreen:
    case SessionState::SysopChat:
    case SessionState::Offline:
      return false;
    default:
      return context_.MillisecondsUntilPost() > 0;
  }
}

int LineInput::MillisecondsUntilKeysTaken() {
  return KeysHeld() ? context_.MillisecondsUntilPost() : 0;
}

void LineInput::NoteKeyHeld() {
  // A menu keeps its layout: the caller is told once back at the prompt,
  // should the stretch go on there.
  if (hold_told_ || context_.state() != SessionState::InChannel) {
    return;
  }
  hold_told_ = true;
  std::string notice = context_.prompts.GetPrompt(kPostsHeld);
  if (notice.empty() || notice == kPostsRefusedText) {
    notice = kPostsHeldText;
  }
  InterruptInput();
  context_.terminal.SendLine(notice);
  RestoreInput();
}

void LineInput::HandleKeyIn(SessionState state, std::uint8_t key) {
  switch (state) {
    case SessionState::InChannel:
      InChannelKey(key);
      break;
    case SessionState::ChoosingChannel:
      ChoosingChannelKey(key);
      break;
    case SessionState::SysopChat:
      SysopChatKey(key);
      break;
    case SessionState::PrivateChat:
      PrivateChatKey(key);
      break;
    case SessionState::SplitScreen:
      SplitScreenKey(key);
      break;
    case SessionState::Configuring:
      units_.profile.ConfiguringKey(key);
      break;
    case SessionState::NewUserSetup:
      units_.profile.FirstVisitKey(key);
      break;
    case SessionState::Offline:
      break;
  }
}

void LineInput::Echo(char ch) {
  context_.terminal.SendText(std::string(1, ch));
}

void LineInput::Erase(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    context_.terminal.SendText(kEraseChar);
  }
}

void LineInput::Back(std::size_t count) {
  if (count > 0) {
    context_.terminal.SendText(std::string(count, '\b'));
  }
}

void LineInput::InChannelKey(std::uint8_t key) {
  if (key == kBackspace) {
    BackspaceInLine();
  } else if (key == kEnter) {
    context_.terminal.SendLine("");
    const std::string line = input_line_;
    RememberSent(line);
    units_.lines.HandleLine(line, false);
    input_line_.clear();
    tail_ = 0;
    prompt_pending_ = true;
  } else if (IsPlainChar(key)) {
    if (CursorAt() < input_line_.size()) {
      InsertInLine(static_cast<char>(key));
    } else if (input_line_.size() < kLineChars) {
      input_line_ += static_cast<char>(key);
      Echo(static_cast<char>(key));
    } else {
      Wrap(static_cast<char>(key));
    }
  }
  if (context_.state() == SessionState::InChannel) {
    RestoreInput();
  }
}

void LineInput::InChannelEditKey(EditKey key) {
  const std::size_t at = CursorAt();
  switch (key) {
    case EditKey::kLeft:
      if (at > 0) {
        Back(1);
        ++tail_;
      }
      break;
    case EditKey::kRight:
      if (at < input_line_.size()) {
        context_.terminal.SendText(input_line_.substr(at, 1));
        --tail_;
      }
      break;
    case EditKey::kHome:
      Back(at);
      tail_ = input_line_.size();
      break;
    case EditKey::kEnd:
      context_.terminal.SendText(input_line_.substr(at));
      tail_ = 0;
      break;
    case EditKey::kUp:
      if (!recalled_ && !last_sent_.empty()) {
        draft_ = input_line_;
        ReplaceLine(last_sent_);
        recalled_ = true;
      }
      break;
    case EditKey::kDown:
      if (recalled_) {
        ReplaceLine(draft_);
        recalled_ = false;
      }
      break;
    case EditKey::kNone:
      break;
  }
  RestoreInput();
}

std::size_t LineInput::CursorAt() const {
  return input_line_.size() - std::min(tail_, input_line_.size());
}

void LineInput::BackspaceInLine() {
  const std::size_t at = CursorAt();
  if (at == 0) {
    return;
  }
  if (at == input_line_.size()) {
    Erase();
    input_line_.pop_back();
    return;
  }
  // What stands after the cursor moves one to the left, over a blank at
  // the end, and the cursor goes back to its place.
  input_line_.erase(at - 1, 1);
  Back(1);
  context_.terminal.SendText(input_line_.substr(at - 1) + " ");
  Back(input_line_.size() - at + 2);
}

// A character typed within the line pushes the rest on; a full line wraps
// only at its end, so within it the character is refused.
void LineInput::InsertInLine(char ch) {
  if (input_line_.size() >= kLineChars) {
    return;
  }
  const std::size_t at = CursorAt();
  input_line_.insert(at, 1, ch);
  context_.terminal.SendText(input_line_.substr(at));
  Back(input_line_.size() - at - 1);
}

void LineInput::ReplaceLine(const std::string& text) {
  context_.terminal.SendText(input_line_.substr(CursorAt()));
  Erase(input_line_.size());
  input_line_ = text.substr(0, kLineChars);
  tail_ = 0;
  context_.terminal.SendText(input_line_);
}

void LineInput::RememberSent(const std::string& line) {
  if (!line.empty()) {
    last_sent_ = line;
  }
  draft_.clear();
  recalled_ = false;
}

// The 63rd character: the line is cut at its last blank and sent, and the
// words after the blank start the next line.
void LineInput::Wrap(char ch) {
  input_line_ += ch;
  SplitText split = SplitAtBlank(input_line_, static_cast<int>(kLineChars));
  carry_over_ = std::move(split.right);
  // The new character was not shown, so this erases the carried word's
  // visible part and the blank before it.
  Erase(carry_over_.size());
  context_.SendPrompt(prompt::kWrapMark);
  const std::string line = std::move(split.left);
  input_line_ = line;
  RememberSent(line);
  units_.lines.HandleLine(line, true);
  // A wrapped whisper has put its addressee before the carried words.
  input_line_ = std::move(carry_over_);
  tail_ = 0;
  carry_over_.clear();
  prompt_pending_ = true;
}

void LineInput::ChoosingChannelKey(std::uint8_t key) {
  if (key >= '1' && key <= '8' && !join_made_) {
    Echo(static_cast<char>(key));
    if (key == '1') {
      join_choice_ = 0;
      join_made_ = true;
    } else if (key == '2') {
      join_choice_ = context_.own_node();
      join_made_ = true;
    } else {
      // "3" to "7" are the rooms; "8" is channel 0, which no room is.
      join_choice_ = key == '8' ? 0 : key - '3' + kFirstRoomChannel;
      // The digit is echoed before the access check, so a refused one appears briefly and is
      // erased. "5" gives kFirstRoomChannel + 2, the third room.
      join_made_ = RoomAccessAllowed(context_.settings, RoomCallerOf(context_.own()), join_choice_);
      if (!join_made_) {
        join_choice_ = 0;
        Erase();
      }
    }
  } else if (key == kBackspace && join_made_) {
    Erase();
    join_choice_ = 0;
    join_made_ = false;
  } else if (key == kEnter) {
    // Enter without a digit joins channel 0, just as "1" does, since join_choice_ starts at 0.
    JoinChosen();
  }
}

void LineInput::JoinChosen() {
  Terminal& terminal = context_.terminal;
  terminal.SendLine("");
  terminal.SendLine("");
  NodeRecord& own = context_.own();
  own.channel = static_cast<std::uint16_t>(join_choice_);
  context_.SetState(SessionState::InChannel);
  context_.SendPrompt(prompt::kWelcome);
  context_.Post(MsgArrive);
  context_.Post(MsgJoin);
  if (join_choice_ == 0) {
    context_.SendPrompt(prompt::kInMainChannel);
    context_.display.ShowDisplayFile("HELLOMN");
  } else if (const RoomRecord* room = context_.settings.Room(join_choice_)) {
    context_.SendPrompt(prompt::kEnteredRoom, room->title);
    if (!room->welcomeFile.empty()) {
      context_.display.ShowDisplayFile(room->welcomeFile);
    }
  }
  if (AllAlone(context_)) {
    context_.display.ShowDisplayFile("ALLALONE");
  }
  context_.shared.messages().ResetMessagePointer();
  units_.channels.ShowPlaceEntered();
  RestoreInput();
}

void LineInput::StartJoinMenu() {
  join_choice_ = 0;
  join_made_ = false;
}

// Nothing is stored here, so the line the caller was composing in the channel is still in
// input_line_ when the break-in ends.
void LineInput::SysopChatKey(std::uint8_t key) {
  if (key == kBackspace) {
    Erase();
  } else if (key == kEnter) {
    context_.terminal.SendLine("");
  } else if (IsPlainChar(key)) {
    Echo(static_cast<char>(key));
  }
}

// Each accepted key is put into this node's own stream as it is typed, so the partner also sees a
// quit word before Enter acts on it. quit_buffer_ exists only to recognise that word.
void LineInput::PrivateChatKey(std::uint8_t key) {
  StreamFile& streams = context_.shared.streams();
  if (key == kBackspace) {
    streams.StreamPut(context_.own_node(), kBackspace);
    Erase();
    if (!quit_buffer_.empty()) {
      quit_buffer_.pop_back();
    }
  } else if (key == kEnter) {
    streams.StreamPut(context_.own_node(), kEnter);
    context_.terminal.SendLine("");
    const bool quit = IsQuitWord(quit_buffer_);
    // Emptied before the chat ends, so that no old text counts towards a quit word in the next
    // one.
    quit_buffer_.clear();
    if (quit) {
      units_.private_chat.EndPrivateChat();
    }
  } else if (IsPlainChar(key)) {
    streams.StreamPut(context_.own_node(), key);
    Echo(static_cast<char>(key));
    if (quit_buffer_.size() < kMaxText) {
      quit_buffer_ += static_cast<char>(key);
    }
  }
}

void LineInput::SplitScreenKey(std::uint8_t key) {
  StreamFile& streams = context_.shared.streams();
  constexpr int kOwnWindow = 1;
  if (key == kBackspace) {
    streams.StreamPut(context_.own_node(), kBackspace);
    units_.split.WindowBackspace(kOwnWindow);
  } else if (IsPlainChar(key)) {
    streams.StreamPut(context_.own_node(), key);
    units_.split.WindowPutChar(kOwnWindow, static_cast<char>(key));
  } else if (key == kEnter) {
    streams.StreamPut(context_.own_node(), kEnter);
    // This refers to the window's own text, so it is examined before WindowNewLine moves on to a
    // new line.
    const std::string& line = units_.split.CurrentLine(kOwnWindow);
    // The owner may also switch the split screen off as it was switched on.
    const bool owner_ends =
        UpperCase(line) == "/SPLIT" && context_.own().channel == context_.own_node();
    if (IsQuitWord(line) || owner_ends) {
      LeaveSplitScreen();
    } else {
      units_.split.WindowNewLine(kOwnWindow);
    }
  }
}

// A member who quits leaves alone and the others stay in split screen; only the owner, whose
// channel number equals the own node number, switches it off.
void LineInput::LeaveSplitScreen() {
  NodeRecord& own = context_.own();
  if (own.channel == context_.own_node()) {
    // The owner's quit ends the split screen for every member.
    own.channelFlags &= ~kChannelSplit;
    context_.Post(MsgSplitOff);
  }
  context_.SetState(SessionState::InChannel);
  context_.Post(MsgJoin);
  context_.terminal.SendText("\f");
  // Marks the prompt as pending, without which the RestoreInput below would draw nothing on the
  // cleared screen.
  ClearInput(true);
  units_.channels.ShowPlaceEntered();
  RestoreInput();
}

// Removes the line from the screen only; input_line_ keeps its text for RestoreInput to show
// again.
void LineInput::InterruptInput() {
  prompt_pending_ = true;
  context_.display.ShowDisplayFile("R-KILLIN");
  context_.terminal.KillLine();
}

void LineInput::RestoreInput() {
  if (!prompt_pending_) {
    return;
  }
  context_.display.ShowDisplayFile("R-PROMPT");
  context_.terminal.SendText(context_.prompts.GetPrompt(kInputPrompt));
  context_.terminal.SendText(input_line_);
  Back(input_line_.size() - CursorAt());
  prompt_pending_ = false;
}

void LineInput::StartConfiguration() {
  units_.profile.StartConfiguration();
}

void LineInput::ClearInput(bool show_prompt) {
  input_line_.clear();
  tail_ = 0;
  draft_.clear();
  recalled_ = false;
  quit_buffer_.clear();
  prompt_pending_ = show_prompt;
}

}  // namespace nb

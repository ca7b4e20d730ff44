#include "session/profile_input.h"

#include "chat/chat_context.h"
#include "config/drop_file.h"
#include "config/profanity.h"
#include "config/settings.h"
#include "present/config_screen.h"
#include "present/display_file.h"
#include "present/lists.h"
#include "present/prompt_numbers.h"
#include "session/periodic_check.h"
#include "shared/shared_files.h"
#include "util/text.h"

namespace nb {
namespace {

// Numbers of the prompts in the prompt file; a prompt sent with LineEnd::kNone is followed by a
// value or the caller's typing on the same line.
constexpr std::uint16_t kRealNameChoice = 47, kAliasChoice = 48, kOwnHandleChoice = 49;
constexpr std::uint16_t kHandleExplained = 50, kHandleQuestion = 51, kNewHandleQuestion = 53;
constexpr std::uint16_t kHandleRefused = 54, kGenderQuestion = 56, kPreferenceQuestion = 57;
constexpr std::uint16_t kLocationQuestion = 58, kAnswerQuestion = 59, kNoAlias = 61;
constexpr std::uint16_t kSaved = 83, kAbandoned = 84, kConfigClosed = 145;

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;

}  // namespace

// A character beyond the limit is neither stored nor echoed, so the screen and the field stay
// alike. False tells that it was dropped.
bool ProfileInput::TypeInto(std::string& field, char ch, std::size_t most) {
  if (field.size() >= most) {
    return false;
  }
  field += ch;
  context_.terminal.SendText(std::string(1, ch));
  return true;
}

// On an empty field nothing is sent, which keeps backspace from eating into the prompt.
void ProfileInput::EraseFrom(std::string& field) {
  if (!field.empty()) {
    field.pop_back();
    context_.terminal.SendText(kEraseChar);
  }
}

void ProfileInput::ShowHandleMenu(bool configuring) {
  const Settings& settings = context_.settings;
  const DropFile& drop = context_.drop;
  context_.SendPrompt(kRealNameChoice, {}, LineEnd::kNone);
  context_.terminal.SendLine(drop.callerName);
  if (!settings.noAlias) {
    // On the first visit an empty alias is still listed, with nothing behind the prompt; choosing
    // it there gives the BBS name.
    if (drop.alias.empty() && configuring) {
      context_.SendPrompt(kNoAlias);
    } else {
      context_.SendPrompt(kAliasChoice, {}, LineEnd::kNone);
      context_.terminal.SendLine(drop.alias);
    }
  }
  if (!settings.noAlias2) {
    context_.SendPrompt(kOwnHandleChoice);
  }
  context_.SendPrompt(kHandleExplained);
  context_.SendPrompt(kHandleQuestion, {}, LineEnd::kNone);
}

// Only resets the state; the menu itself comes from ShowHandleMenu.
void ProfileInput::StartFirstVisit() {
  visit_step_ = kHandleChoice;
  visit_field_.clear();
}

void ProfileInput::StartConfiguration() {
  // A copy, so the answers typed from here on do not touch the caller's record until Q.
  draft_ = context_.shared.users().caller();
  config_step_ = kMenu;
  config_field_.clear();
}

// The present value is left standing right behind the question. ChangeGender relies on that when
// it erases as many characters as the name has.
void ProfileInput::AskGender(const UserRecord& user) {
  context_.SendPrompt(kGenderQuestion, {}, LineEnd::kNone);
  context_.terminal.SendText(GenderName(user.gender));
}

void ProfileInput::AskPreference(const UserRecord& user) {
  context_.SendPrompt(kPreferenceQuestion, {}, LineEnd::kNone);
  context_.terminal.SendText(PreferenceName(user.preference));
}

// Any letter answers: F is female, anything else male.
void ProfileInput::ChangeGender(UserRecord& user, char typed) {
  // The length is taken from the old value, so the erasing has to come before the assignment:
  // "Unknown" takes seven erasures, "Male" four.
  for (std::size_t i = GenderName(user.gender).size(); i > 0; --i) {
    context_.terminal.SendText(kEraseChar);
  }
  user.gender = UpperLetter(typed) == 'F' ? 2 : 1;
  context_.terminal.SendText(GenderName(user.gender));
}

// B is bi, G gay, anything else straight.
void ProfileInput::ChangePreference(UserRecord& user, char typed) {
  // As with the gender, the old name is erased while its value is still known.
  for (std::size_t i = PreferenceName(user.preference).size(); i > 0; --i) {
    context_.terminal.SendText(kEraseChar);
  }
  const char upper = UpperLetter(typed);
  user.preference = upper == 'B' ? 3 : upper == 'G' ? 2 : 1;
  context_.terminal.SendText(PreferenceName(user.preference));
}

// Shows the refusal itself, so callers only have to keep the old value. With the profanity setting
// off, any text passes.
bool ProfileInput::Acceptable(const std::string& text) {
  if (context_.settings.useProfanity && context_.profanity.ContainsProfanity(text)) {
    context_.display.ShowDisplayFile("PROFANE2");
    return false;
  }
  return true;
}

bool ProfileInput::Claimed(const std::string& handle) {
  // Checked and taken in one step, so that two callers choosing the same
  // handle at once do not both get it. A remote person's display name is
  // never a local handle: a line from one would pass for the other's.
  if (context_.shared.bridges().AnyLiveNamed(handle) ||
      !context_.shared.users().ClaimHandle(handle)) {
    context_.SendPrompt(kHandleRefused);
    return false;
  }
  return true;
}

std::string ProfileInput::CheckedHandle(const std::string& typed) {
  const std::string handle =
      TrimRight(TrimLeft(CutText(WordAt(typed, 1) + " " + WordAt(typed, 2), kUserNameChars)));
  if (!Acceptable(handle) || !Claimed(handle)) {
    return {};
  }
  return handle;
}

std::string ProfileInput::OfferedHandle(const std::string& choice) const {
  const DropFile& drop = context_.drop;
  if (choice == "1") {
    return CutText(drop.callerName, kUserNameChars);
  }
  if (choice == "2" && !context_.settings.noAlias && !drop.alias.empty()) {
    return CutText(drop.alias, kUserNameChars);
  }
  return {};
}

bool ProfileInput::OtherChoiceOffered() const {
  const Settings& settings = context_.settings;
  return !settings.noAlias2 || (!settings.noAlias && !context_.drop.alias.empty());
}

void ProfileInput::GoOnWithHandle(UserRecord& user, const std::string& handle) {
  if (!handle.empty()) {
    user.handle = handle;
  } else if (!user.handle.empty() && !context_.shared.users().ClaimHandle(user.handle) &&
             OtherChoiceOffered()) {
    // The name the caller came in with is another caller's handle too:
    // going on would leave two callers under one name.
    visit_step_ = kHandleChoice;
    visit_field_.clear();
    ShowHandleMenu(false);
    return;
  }
  visit_step_ = kGender;
  AskGender(user);
}

// Gender and preference change the caller's record in memory with each key; FirstVisitEnter saves
// it at the end. Backspace does nothing at those two steps, because a new letter replaces the old
// answer.
void ProfileInput::FirstVisitKey(std::uint8_t key) {
  UserRecord& user = context_.shared.users().caller();
  if (key == kBackspace) {
    if (visit_step_ == kHandleChoice || visit_step_ == kNewHandle) {
      EraseFrom(visit_field_);
    }
  } else if (key == kEnter) {
    FirstVisitEnter();
  } else if (IsPlainChar(key)) {
    const char ch = static_cast<char>(key);
    // The choice is a single character: further ones are ignored until it is erased. It is kept in
    // upper case but echoed as typed.
    if (visit_step_ == kHandleChoice && visit_field_.empty()) {
      visit_field_ = std::string(1, UpperLetter(ch));
      context_.terminal.SendText(std::string(1, ch));
    } else if (visit_step_ == kGender) {
      ChangeGender(user, ch);
    } else if (visit_step_ == kPreference) {
      ChangePreference(user, ch);
    } else if (visit_step_ == kNewHandle) {
      TypeInto(visit_field_, ch, kUserNameChars);
    }
  }
}

void ProfileInput::FirstVisitEnter() {
  const Settings& settings = context_.settings;
  UserRecord& user = context_.shared.users().caller();
  Terminal& terminal = context_.terminal;
  if (visit_step_ == kHandleChoice) {
    terminal.SendLine("");
    if (visit_field_ == "3" && !settings.noAlias2) {
      context_.SendPrompt(kNewHandleQuestion, {}, LineEnd::kNone);
      visit_field_.clear();
      visit_step_ = kNewHandle;
      return;
    }
    // Anything but the alias is the BBS name; so is an empty alias, which
    // would leave the caller without a name to be found or addressed by.
    std::string handle = OfferedHandle(visit_field_ == "2" ? "2" : "1");
    if (handle.empty()) {
      handle = OfferedHandle("1");
    }
    GoOnWithHandle(user, Claimed(handle) ? handle : std::string());
  } else if (visit_step_ == kNewHandle) {
    terminal.SendLine("");
    const std::string handle = CheckedHandle(visit_field_);
    terminal.SendLine("");
    visit_field_.clear();
    GoOnWithHandle(user, handle);
  } else if (visit_step_ == kGender || visit_step_ == kPreference) {
    terminal.SendLine("");
    ++visit_step_;
    if (visit_step_ == kPreference && !settings.noSexualPreference) {
      AskPreference(user);
      return;
    }
    context_.display.ShowDisplayFile("POST-NEW");
    context_.SetState(SessionState::InChannel);
    context_.shared.users().SaveCaller();
    context_.own().gender = user.gender;
    context_.own().preference = user.preference;
    context_.shared.messages().ResetMessagePointer();
    visit_step_ = kVisitDone;
    context_.leave_requested = true;
  }
}

void ProfileInput::ConfiguringKey(std::uint8_t key) {
  // Gender and preference are not typed fields: their answer shows as a whole word, and backspace
  // must not nibble at it.
  const int step = config_step_;
  const bool typed_field = step == kMenu || step == kHandleChoice || step == kLocation ||
                           (step >= kFirstAnswer && step <= kLastAnswer) || step == kNewHandle;
  if (key == kBackspace) {
    if (typed_field) {
      EraseFrom(config_field_);
    }
  } else if (key == kEnter) {
    ConfiguringEnter();
  } else if (IsPlainChar(key)) {
    const char ch = static_cast<char>(key);
    // Menu and handle choices hold one character in upper case, so "q" works like "Q" and a second
    // character is ignored.
    if ((step == kMenu || step == kHandleChoice) && config_field_.empty()) {
      config_field_ = std::string(1, UpperLetter(ch));
      context_.terminal.SendText(config_field_);
    } else if (step == kGender) {
      ChangeGender(draft_, ch);
    } else if (step == kPreference) {
      ChangePreference(draft_, ch);
    } else if (step == kLocation) {
      TypeInto(config_field_, ch, kLocationChars);
    } else if (step >= kFirstAnswer && step <= kLastAnswer) {
      TypeInto(config_field_, ch, kAnswerChars);
    } else if (step == kNewHandle) {
      TypeInto(config_field_, ch, kUserNameChars);
    }
  }
}

void ProfileInput::ConfiguringEnter() {
  context_.terminal.SendLine("");
  context_.terminal.SendLine("");
  const Settings& settings = context_.settings;
  switch (config_step_) {
    case kMenu:
      MenuChoice();
      return;
    case kHandleChoice:
      if (const std::string handle = OfferedHandle(config_field_); !handle.empty()) {
        if (Claimed(handle)) {
          draft_.handle = handle;
        }
      } else if (config_field_ == "3" && !settings.noAlias2) {
        config_step_ = kNewHandle;
        config_field_.clear();
        context_.SendPrompt(kNewHandleQuestion, {}, LineEnd::kNone);
        return;
      }
      break;
    case kLocation:
      if (const std::string text = TrimRight(TrimLeft(config_field_)); Acceptable(text)) {
        draft_.location = text;
      }
      break;
    case kNewHandle:
      if (const std::string handle = CheckedHandle(config_field_); !handle.empty()) {
        draft_.handle = handle;
      }
      break;
    default:
      if (config_step_ >= kFirstAnswer && config_step_ <= kLastAnswer) {
        if (const std::string text = TrimRight(TrimLeft(config_field_)); Acceptable(text)) {
          draft_.answers[config_step_ - kFirstAnswer] = text;
        }
      }
      break;  // gender and preference were stored as they were typed
  }
  config_step_ = kMenu;
  config_field_.clear();
  screen_.ShowSettingsScreen(draft_);
}

void ProfileInput::MenuChoice() {
  const Settings& settings = context_.settings;
  // Copied before the field is emptied, because the next step types into the same field.
  const std::string choice = config_field_;
  config_field_.clear();
  if (choice == "1") {
    config_step_ = kHandleChoice;
    ShowHandleMenu(true);
  } else if (choice == "2" && !settings.noChangeGender) {
    config_step_ = kGender;
    AskGender(draft_);
  } else if (choice == "3" && !settings.noSexualPreference && !settings.noChangePreference) {
    config_step_ = kPreference;
    AskPreference(draft_);
  } else if (choice == "4") {
    config_step_ = kLocation;
    context_.SendPrompt(kLocationQuestion, {}, LineEnd::kNone);
  } else if (choice.size() == 1 && choice[0] >= '5' && choice[0] <= '9' &&
             !settings.questions[choice[0] - '5'].empty()) {
    // Only the questions the screen offers can be answered.
    config_step_ = choice[0] - '0';
    // Menu digit and step number are the same for the questions: "7" checks and shows questions[2]
    // and makes the step 7. The size test comes first, so an empty choice is never indexed.
    context_.terminal.SendLine(settings.questions[choice[0] - '5']);
    context_.SendPrompt(kAnswerQuestion, {}, LineEnd::kNone);
  } else if (choice == "Q" || choice == "A") {
    LeaveConfiguration(choice == "Q");
  } else {
    // Unknown choices and those the settings forbid only bring the screen again.
    screen_.ShowSettingsScreen(draft_);
  }
}

void ProfileInput::LeaveConfiguration(bool save) {
  UserFile& users = context_.shared.users();
  UserRecord& caller = users.caller();
  NodeRecord& own = context_.own();
  if (save) {
    caller = draft_;
    own.userName = CutText(caller.handle, kUserNameChars);
    own.gender = caller.gender;
    own.preference = caller.preference;
    users.SaveCaller();
  } else if (draft_.handle != caller.handle) {
    // A handle claimed and then abandoned goes back to whoever wants it,
    // and the caller's own comes back, unless another caller took it
    // meanwhile: then the claimed one stays, or two would share the name.
    users.SaveCaller();
    if (caller.handle == draft_.handle) {
      own.userName = CutText(caller.handle, kUserNameChars);
    }
  }
  context_.SendPrompt(save ? kSaved : kAbandoned);
  context_.Post(MsgConfigEnd);
  context_.SendPrompt(kConfigClosed);
  context_.Post(MsgBack);
  context_.SendPrompt(prompt::kBackInChat);
  context_.SetState(SessionState::InChannel);
  context_.input->ClearInput(true);
  context_.input->RestoreInput();
  context_.shared.messages().ResetMessagePointer();
  check_.Run();
}

}  // namespace nb

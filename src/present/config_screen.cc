/*
 * Draws the caller's profile as one pass of prompts and values down the screen, and reads no key
 * itself. A label goes out with SendText and its value with SendLine, so that both share a line.
 */
#include "present/config_screen.h"

#include "config/settings.h"
#include "present/display_file.h"
#include "present/lists.h"
#include "present/prompt_file.h"
#include "shared/user_format.h"
#include "term/terminal.h"

namespace nb {
namespace {

constexpr std::uint16_t kHeading1 = 63, kHeading2 = 64, kHeading3 = 65;
constexpr std::uint16_t kHandle = 67, kGender = 68, kPreference = 69, kLocation = 70;
// Question i is shown with prompt 71 + i, so the list may hold at most five.
constexpr std::uint16_t kFirstQuestion = 71;  // 71..75
constexpr std::uint16_t kAnswer = 81;
constexpr std::uint16_t kSave = 77, kAbandon = 78, kChoice = 79;

}  // namespace

void ConfigScreen::ShowSettingsScreen(const UserRecord& user) {
  display_.ShowDisplayFile("PRECONFIG");
  for (std::uint16_t p : {kHeading1, kHeading2, kHeading3}) {
    terminal_.SendLine(prompts_.GetPrompt(p));
  }
  terminal_.SendText(prompts_.GetPrompt(kHandle));
  terminal_.SendLine(user.handle);
  terminal_.SendText(prompts_.GetPrompt(kGender));
  terminal_.SendLine(GenderName(user.gender));
  if (!settings_.noSexualPreference) {
    terminal_.SendText(prompts_.GetPrompt(kPreference));
    terminal_.SendLine(PreferenceName(user.preference));
  }
  terminal_.SendText(prompts_.GetPrompt(kLocation));
  terminal_.SendLine(user.location);
  for (std::size_t i = 0; i < settings_.questions.size(); ++i) {
    // A skipped question does not move the others up: the third keeps prompt 73 even when the
    // second is empty.
    if (settings_.questions[i].empty()) {
      continue;
    }
    terminal_.SendLine(prompts_.GetPrompt(static_cast<std::uint16_t>(kFirstQuestion + i)),
                       settings_.questions[i]);
    // Answers are matched to questions by index alone.
    terminal_.SendLine(prompts_.GetPrompt(kAnswer) + user.answers[i]);
  }
  terminal_.SendLine("");
  terminal_.SendLine(prompts_.GetPrompt(kSave));
  terminal_.SendLine(prompts_.GetPrompt(kAbandon));
  terminal_.SendLine("");
  // Sent without a line end, so the cursor stays behind the prompt for the reply.
  terminal_.SendText(prompts_.GetPrompt(kChoice));
}

}  // namespace nb

// The caller's profile screen: what the other callers see of them, each
// setting with the digit that changes it. The keys typed on it belong to
// the line input; this draws it.
#pragma once

namespace nb {

class DisplayFiles;
class PromptFile;
class Terminal;
struct Settings;
struct UserRecord;

class ConfigScreen {
 public:
  ConfigScreen(Terminal& terminal, PromptFile& prompts, DisplayFiles& display,
               const Settings& settings)
      : terminal_(terminal), prompts_(prompts), display_(display), settings_(settings) {}

  // The handle, gender, preference (unless NOSPREF), location and the
  // answers to the configured questions, then the choices.
  void ShowSettingsScreen(const UserRecord& user);

 private:
  Terminal& terminal_;
  PromptFile& prompts_;
  DisplayFiles& display_;
  const Settings& settings_;
};

}  // namespace nb

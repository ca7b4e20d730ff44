// The keys of the profile screens: the first visit's questions (handle,
// gender, preference) and the configuration screen's menu and its steps.
// The configuration works on a draft of the caller's stored profile: Q
// saves it, A drops it.
#pragma once

#include <cstdint>
#include <string>

#include "shared/user_format.h"

namespace nb {

class ConfigScreen;
class PeriodicCheck;
class ChatContext;

class ProfileInput {
 public:
  ProfileInput(ChatContext& context, ConfigScreen& screen, PeriodicCheck& check)
      : context_(context), screen_(screen), check_(check) {}

  // The handle menu (no choice of an own handle under NOALIAS2, of the
  // alias under NOALIAS); the configuration's says when there is no alias.
  void ShowHandleMenu(bool configuring);
  // The first visit's questions begin: the handle.
  void StartFirstVisit();
  // The configuration screen is shown: its menu, on a fresh draft.
  void StartConfiguration();

  void FirstVisitKey(std::uint8_t key);
  void ConfiguringKey(std::uint8_t key);

  const UserRecord& draft() const { return draft_; }

 private:
  // The steps of both screens.
  enum Step : int {
    kMenu = 0,
    kHandleChoice = 1,
    kGender = 2,
    kPreference = 3,
    kLocation = 4,
    kFirstAnswer = 5,  // 5..9
    kLastAnswer = 9,
    kNewHandle = 255,
  };
  // The first visit is over past the preference.
  static constexpr int kVisitDone = kPreference + 1;

  void ConfiguringEnter();
  void MenuChoice();
  void LeaveConfiguration(bool save);
  void FirstVisitEnter();
  void AskGender(const UserRecord& user);
  void AskPreference(const UserRecord& user);
  void ChangeGender(UserRecord& user, char typed);
  void ChangePreference(UserRecord& user, char typed);
  // Takes the handle for the caller, or shows prompt 54 when it is empty
  // or another caller's. Every choice of a handle goes through here.
  bool Claimed(const std::string& handle);
  // The handle typed, or empty (with the refusal shown) when it is
  // profane, empty or another caller's.
  std::string CheckedHandle(const std::string& typed);
  // The name choice 1 (the BBS name) or 2 (the alias, when one is offered)
  // of the handle menu offers; empty for any other choice.
  std::string OfferedHandle(const std::string& choice) const;
  // The handle menu offers a choice other than the BBS name.
  bool OtherChoiceOffered() const;
  // The first visit goes on to the gender with the handle claimed, or with
  // the one it had when the claim was refused; when that one is another
  // caller's too, the caller chooses again.
  void GoOnWithHandle(UserRecord& user, const std::string& handle);
  // Trimmed text, or nothing (with PROFANE2 shown) when it is profane.
  bool Acceptable(const std::string& text);
  bool TypeInto(std::string& field, char ch, std::size_t most);
  void EraseFrom(std::string& field);

  ChatContext& context_;
  ConfigScreen& screen_;
  PeriodicCheck& check_;
  UserRecord draft_;
  int config_step_ = kMenu;
  std::string config_field_;
  int visit_step_ = kHandleChoice;
  std::string visit_field_;
};

}  // namespace nb

// One action line expanded into the sentence one reader sees: the actor
// (this node's caller), the target, or the onlookers. The words after the
// verb are parsed into up to two names or objects and a remaining text,
// the template line that fits them is fetched, and its marker codes
// become names, pronouns and verb endings in the person that suits the
// reader: "`" codes speak of the actor, "~" codes of the target.
#pragma once

#include <string>
#include <string_view>

namespace nb {

class ActionSets;
class NodeFile;
class PromptFile;

enum class ActionView { kActor = 1, kTarget = 2, kOnlookers = 3 };

class ActionExpansion {
 public:
  ActionExpansion(const ActionSets& sets, NodeFile& nodes, PromptFile& prompts)
      : sets_(sets), nodes_(nodes), prompts_(prompts) {}

  // The view's sentence, at most 255 characters. Sets action_target()
  // (for the target's view only) and secret_action().
  std::string ExpandAction(std::string_view verb, std::string_view rest, int set, ActionView view);

  // The userName the target's sentence goes to; empty when none.
  const std::string& action_target() const { return action_target_; }
  // The line ended with SECRETLY.
  bool secret_action() const { return secret_action_; }

 private:
  enum class Kind { kNone, kWord, kPhrase, kUser };
  struct Named {
    std::string text;
    Kind kind = Kind::kNone;
    int gender = 0;
  };
  struct Parsed {
    Named first;
    Named second;
    std::string remainder;
  };

  Parsed ParseRest(std::string_view rest, int words);
  Named Lookup(const std::string& text, Kind otherwise);
  void Normalise(Named& named);
  static int ChooseCode(Parsed& parsed);
  std::string Walk(std::string_view sentence, const Parsed& parsed, ActionView view);
  std::string ActorCode(std::string_view& at, const Parsed& parsed, ActionView view);
  std::string TargetCode(std::string_view& at, const Parsed& parsed, ActionView view);
  std::string Coloured(const std::string& name, int gender, bool possessive);
  std::string You(const char* word);

  const ActionSets& sets_;
  NodeFile& nodes_;
  PromptFile& prompts_;
  std::string action_target_;
  bool secret_action_ = false;
};

}  // namespace nb

/*
 * Turns a typed action, a verb and the words after it, into the sentence one kind of viewer reads.
 * ExpandAction strips a trailing SECRETLY, has ParseRest sort the words into up to two names or
 * objects and a remainder, and lets ChooseCode pick the form of sentence to look up. Walk then
 * copies that sentence, handing each backquote to ActorCode and each tilde to TargetCode, which
 * consume the code that follows. The members secret_action_ and action_target_ are overwritten on
 * each call, so they describe the latest one.
 */
#include "present/action_expansion.h"

#include <array>
#include <optional>

#include "present/action_list.h"
#include "present/prompt_file.h"
#include "present/prompt_numbers.h"
#include "shared/node_file.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kYouColour = 181;
constexpr char kSecretly[] = "SECRETLY";
constexpr std::size_t kSecretlyCut = 9;  // the word and the blank before it
constexpr char kUnknownName[] = "???";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The ending of a verb after a name: the second person for the caller who
// reads of themselves ("you are", "you have"), the third for the others.
std::optional<std::string_view> VerbEnding(std::string_view& at, bool own) {
  struct Ending {
    std::string_view code, own, other;
  };
  // "go" with the code "es" reads "go" for the caller and "goes" for the others; "ha" with "ve"
  // gives "have" and "has".
  static constexpr Ending kEndings[] = {
      {"Is", "Are", "Is"}, {"is", "are", "is"}, {"es", "", "es"}, {"ve", "ve", "s"}, {"s", "", "s"},
  };
  for (const Ending& ending : kEndings) {
    if (StartsWith(at, ending.code)) {
      at.remove_prefix(ending.code.size());
      return own ? ending.own : ending.other;
    }
  }
  return std::nullopt;
}

// His / his / him for a gender: 0 unknown, 1 male, 2 female.
std::string Pronoun(std::string_view code, int gender) {
  static constexpr std::array<std::array<const char*, 3>, 3> kPronouns = {{
      {"His/her", "His", "Her"},
      {"his/her", "his", "her"},
      {"him/her", "him", "her"},
  }};
  const int row = code == "His" ? 0 : code == "his" ? 1 : 2;
  // A gender other than 1 or 2 falls to column 0, which also keeps the index in range.
  return kPronouns[row][gender == 1 || gender == 2 ? gender : 0];
}

std::string Joined(std::string_view rest, int from, int to) {
  std::string text = WordAt(rest, from);
  for (int n = from + 1; n <= to; ++n) {
    text += " " + WordAt(rest, n);
  }
  return text;
}

}  // namespace

// Marks the text as a user if FindNodeByName finds it, otherwise gives it the kind passed in, so
// the caller decides what an unknown text counts as. The gender is read straight after the search
// because lookup_gender is not told which node is meant.
ActionExpansion::Named ActionExpansion::Lookup(const std::string& text, Kind otherwise) {
  Named named{text, otherwise, 0};
  if (!text.empty() && nodes_.FindNodeByName(text) != 0) {
    named.kind = Kind::kUser;
    named.gender = nodes_.lookup_gender();
  }
  return named;
}

// Names are tried before objects. With nobody known, "a b c d" gives "a" as the first, the phrase
// "b c" as the second and "d" as the remainder.
ActionExpansion::Parsed ActionExpansion::ParseRest(std::string_view rest, int words) {
  Parsed parsed;
  if (words == 0) {
    return parsed;
  }
  if (words == 1) {
    parsed.first = Lookup(WordAt(rest, 1), Kind::kWord);
    parsed.remainder = parsed.first.text;
    return parsed;
  }
  if (words == 2) {
    if (Named both = Lookup(Joined(rest, 1, 2), Kind::kNone); both.kind == Kind::kUser) {
      parsed.first = both;
    } else {
      parsed.first = Lookup(WordAt(rest, 1), Kind::kWord);
      parsed.second = Lookup(WordAt(rest, 2), Kind::kWord);
    }
    // The blank is not empty, so ChooseCode turns a second plain word into a phrase. Two unknown
    // words then become free text instead of a target and an object.
    parsed.remainder = " ";
    return parsed;
  }
  // Three words or more: a name of one or two words, then another.
  int next = 1;
  // A one-word name wins over a two-word name that starts with the same word.
  if (Named one = Lookup(WordAt(rest, 1), Kind::kWord); one.kind == Kind::kUser) {
    parsed.first = one;
    next = 2;
  } else if (Named two = Lookup(Joined(rest, 1, 2), Kind::kNone); two.kind == Kind::kUser) {
    parsed.first = two;
    next = 3;
  } else {
    parsed.first = one;
    next = 2;
  }
  if (next <= words) {
    if (Named one = Lookup(WordAt(rest, next), Kind::kWord); one.kind == Kind::kUser) {
      parsed.second = one;
      next += 1;
    } else if (next + 1 <= words) {
      // kPhrase is the fallback: a two-word user name found here still becomes kUser.
      Named two = Lookup(Joined(rest, next, next + 1), Kind::kPhrase);
      parsed.second = two;
      next += 2;
    } else {
      parsed.second = one;
      next += 1;
    }
  }
  if (next <= words) {
    parsed.remainder = WordsFrom(rest, next);
  }
  return parsed;
}

// Users appear in their own spelling, with their record's gender.
void ActionExpansion::Normalise(Named& named) {
  if (named.kind == Kind::kUser) {
    named.text = nodes_.NodeUserName(nodes_.FindNodeByName(named.text));
    named.gender = nodes_.lookup_gender();
  }
}

// Picks the sentence form from what the two slots hold, and may rewrite them: an object absorbs
// the remainder, and an unknown first word with a phrase after it is folded back into the
// remainder.
int ActionExpansion::ChooseCode(Parsed& parsed) {
  Named& first = parsed.first;
  Named& second = parsed.second;
  const bool named = first.kind == Kind::kWord || first.kind == Kind::kUser;
  int code = kNoTarget;
  if (named && second.kind == Kind::kNone) {
    code = kOneTarget;
  }
  if (named && (second.kind == Kind::kWord || second.kind == Kind::kPhrase)) {
    if (!parsed.remainder.empty()) {
      second.text += " " + parsed.remainder;
      second.kind = Kind::kPhrase;
    }
    code = kTargetAndObject;
  }
  if (named && second.kind == Kind::kUser) {
    code = kTargetAndObject;
  }
  if (code == kTargetAndObject && first.kind == Kind::kWord && second.kind == Kind::kPhrase) {
    // Nobody is named: the words are free text.
    parsed.remainder = first.text + " " + second.text;
    first = Named{};
    second = Named{};
    code = kFreeText;
  }
  return code;
}

std::string ActionExpansion::ExpandAction(std::string_view verb_typed, std::string_view rest_typed,
                                          int set, ActionView view) {
  const std::string verb = UpperCase(TrimRight(verb_typed));
  std::string rest(rest_typed);
  int words = WordCount(rest, " ");
  // A lone SECRETLY stays an ordinary word, as at least one other must precede it.
  secret_action_ = words >= 2 && UpperCase(WordAt(rest, words)) == kSecretly;
  if (secret_action_) {
    // "all secretly" has 12 characters, so 9 are cut and "all" stays.
    rest.erase(rest.size() >= kSecretlyCut ? rest.size() - kSecretlyCut : 0);
    --words;
  }
  Parsed parsed = ParseRest(rest, words);
  Normalise(parsed.first);
  Normalise(parsed.second);
  int code = ChooseCode(parsed);

  action_target_.clear();
  // Filled just for the target's view; a user in the second slot counts when the first holds none.
  if (view == ActionView::kTarget) {
    if (parsed.first.kind == Kind::kUser) {
      action_target_ = parsed.first.text;
    } else if (parsed.second.kind == Kind::kUser) {
      action_target_ = parsed.second.text;
    }
  }
  const std::string sentence = sets_.FindActionLine(verb, set, code);
  if ((code == kOneTarget || code == kTargetAndObject) && parsed.first.text.empty()) {
    parsed.first.text = kUnknownName;
  }
  if (code == kTargetAndObject && parsed.second.text.empty()) {
    parsed.second.text = kUnknownName;
  }
  return CutText(Walk(sentence, parsed, view));
}

// Colours aside, "` wave`s to ~~." gives the actor "You wave to" and the target's name, and gives
// the target the actor's name and "waves to you."
std::string ActionExpansion::Walk(std::string_view sentence, const Parsed& parsed,
                                  ActionView view) {
  std::string out;
  std::string_view at = sentence;
  // The length is tested before each step, so one last expansion may pass kMaxText; ExpandAction
  // sends the result through CutText.
  while (!at.empty() && out.size() <= kMaxText) {
    const char ch = at.front();
    at.remove_prefix(1);
    if (ch == '`') {
      out += ActorCode(at, parsed, view);
    } else if (ch == '~') {
      out += TargetCode(at, parsed, view);
    } else {
      out += ch;
    }
  }
  return out;
}

// Switches back to the action colour after the name, or the rest of the sentence would keep the
// name's colour.
std::string ActionExpansion::Coloured(const std::string& name, int gender, bool possessive) {
  return NameColour(prompts_, gender) + name + (possessive ? "'s" : "") +
         prompts_.GetPrompt(prompt::kActionColour);
}

// A "you" word in the target's own sentence stands out in its colour.
std::string ActionExpansion::You(const char* word) {
  return prompts_.GetPrompt(kYouColour) + word + prompts_.GetPrompt(prompt::kActionColour);
}

// After a backquote: the actor, this node's caller. The actor reads of
// themselves in the second person.
std::string ActionExpansion::ActorCode(std::string_view& at, const Parsed& parsed,
                                       ActionView view) {
  const bool own = view == ActionView::kActor;
  const std::string& name = nodes_.own().userName;
  const int gender = nodes_.own().gender;
  auto take = [&](std::string_view code) {
    if (!StartsWith(at, code)) {
      return false;
    }
    at.remove_prefix(code.size());
    return true;
  };
  for (const char* code : {"His", "his", "him"}) {
    if (take(code)) {
      if (!own) {
        return Pronoun(code, gender);
      }
      return std::string(code) == "His" ? "Your" : std::string(code) == "his" ? "your" : "you";
    }
  }
  if (const std::optional<std::string_view> ending = VerbEnding(at, own)) {
    return std::string(*ending);
  }
  if (take("*"))
    return parsed.second.text;
  if (take("$"))
    return parsed.remainder;
  // The longer code comes first: were the bare second backquote taken before it, the possessive
  // would come out as "you's".
  if (take("`'s"))
    return own ? "your" : Coloured(name, gender, true);
  if (take("'s"))
    return own ? "Your" : Coloured(name, gender, true);
  if (take("`"))
    return own ? "you" : Coloured(name, gender, false);
  // A mark with no known code after it consumes nothing more and stands for the actor; a single
  // mark gives the capital "You", a doubled one "you".
  return own ? "You" : Coloured(name, gender, false);
}

// After a tilde: the target, name1. The target reads of themselves in the
// second person.
std::string ActionExpansion::TargetCode(std::string_view& at, const Parsed& parsed,
                                        ActionView view) {
  const bool own = view == ActionView::kTarget;
  const Named& target = parsed.first;
  auto take = [&](std::string_view code) {
    if (!StartsWith(at, code)) {
      return false;
    }
    at.remove_prefix(code.size());
    return true;
  };
  if (take("His"))
    return own ? You("Your") : Pronoun("His", target.gender);
  if (take("his"))
    return own ? You("your") : Pronoun("his", target.gender);
  if (take("him"))
    return own ? You("you") : Pronoun("him", target.gender);
  // Endings after a tilde agree with the target, not the actor: "ha" with "ve" is "have" in the
  // target's view and "has" in the actor's.
  if (const std::optional<std::string_view> ending = VerbEnding(at, own)) {
    return std::string(*ending);
  }
  if (take("~'s") || take("'s")) {
    return own ? You("your") : Coloured(target.text, target.gender, true);
  }
  if (take("~"))
    return own ? You("you") : Coloured(target.text, target.gender, false);
  return own ? You("You") : Coloured(target.text, target.gender, false);
}

}  // namespace nb

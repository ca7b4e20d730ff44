// The action lists: canned emotes the sysop writes, one general file
// (NTRBACTN.LST) and one per static room, each line a verb, a target code
// and a sentence template in fixed columns. Read once at start-up, then
// only looked up; a file's lines are taken apart at the first look-up.
//
//   columns 1-8 the verb (any case), 10-11 the target code, 14-93 the
//   template: "hug      1  ` hug`s ~~."
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

class LocalWriter;
class Logs;
class Platform;
class PromptFile;
class Terminal;
struct Settings;

// What a template needs of its target: none, one person, a person and an
// object, free text.
inline constexpr int kNoTarget = 0;
inline constexpr int kOneTarget = 1;
inline constexpr int kTargetAndObject = 2;
inline constexpr int kFreeText = 3;

struct ActionLine {
  std::string verb;  // up to 8, upper case
  std::int16_t targetCode = 0;
  std::string sentence;  // up to 80
};

// The action set of a static room's channel (1..5); 0 for any other
// channel, which has only the general set.
int RoomActionSet(int channel);

// One line of an action file as read: the verb trimmed and upper-cased,
// a code that is not a whole number read as 0.
ActionLine ParseActionLine(std::string_view line);

class ActionSets {
 public:
  // Set 0 is the general list, sets 1..5 the rooms 251..255.
  static constexpr int kSets = 6;

  // Empties every set, then loads DATAPATH's NTRBACTN.LST into set 0 and
  // each enabled room's ACTION file into its set.
  void LoadActionSets(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings);
  // Fills the set from the file. A missing file leaves the set empty with
  // "File Not Found: " on the local screen and in the activity log.
  void LoadActionFile(Platform& platform, LocalWriter& local, Logs& logs, const std::string& path,
                      int set);
  // Adds lines as a file would (for tests and the loader).
  void AddLines(int set, const std::vector<std::string>& lines);

  bool IsActionVerb(std::string_view word, int set) const;
  // The template of the first line of the verb's first group whose code is
  // at least `code`, or of the group's last line; `code` becomes that
  // line's. Empty, with `code` unchanged, when the set lacks the verb.
  std::string FindActionLine(std::string_view verb, int set, int& code) const;
  // Prompts 33 and 34, the verbs nine to a line, prompt 35 with their
  // number.
  void ListActions(int set, Terminal& terminal, PromptFile& prompts) const;

 private:
  struct ActionSet {
    // The file's bytes as read at start-up, until a look-up parses them:
    // most sessions never use an action, and the parse was a fifth of the
    // start's work.
    std::string unparsed;
    std::vector<ActionLine> lines;
    // The first line of each verb group, in file order; a verb that comes
    // back after other verbs starts a second group.
    std::vector<std::size_t> groups;
  };
  // The set with its file's lines parsed.
  const ActionSet* SetOf(int set) const;
  static void Parse(ActionSet& set);
  static void AddLine(ActionSet& into, std::string_view text);
  // The first group of the verb, or nullptr.
  const std::size_t* FirstGroup(const ActionSet& set, std::string_view verb) const;

  // Mutable for the parse at the first look-up only: what a look-up
  // answers is fixed when the file is read.
  mutable std::array<ActionSet, kSets> sets_;
};

}  // namespace nb

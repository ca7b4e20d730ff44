#include "present/action_list.h"

#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "platform/text_lines.h"
#include "present/prompt_file.h"
#include "shared/node_format.h"
#include "term/terminal.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr char kGeneralList[] = "NTRBACTN.LST";

// Fixed columns, 0-based here.
constexpr std::size_t kVerbColumn = 0, kVerbWidth = 8;
// The code is right-aligned in its two columns: " 1" reads as 1, but "1 " is no whole number and
// reads as 0.
constexpr std::size_t kCodeColumn = 9, kCodeWidth = 2;
constexpr std::size_t kSentenceColumn = 13, kSentenceWidth = 80;

// The verb list: each verb in a column one wider than the longest verb,
// so that two eight-letter verbs never run together, and as many columns
// as fit in 79, leaving the 80th free: a terminal that wraps on reaching
// it would put an empty line after every row.
constexpr int kListColumnWidth = static_cast<int>(kVerbWidth) + 1;
constexpr int kVerbsPerLine = 79 / kListColumnWidth;
constexpr std::uint16_t kListHeading = 33, kListRule = 34, kListCount = 35;

// The check comes first because substr throws when the start lies past the end; a width that runs
// past the end is simply clipped.
std::string_view Columns(std::string_view line, std::size_t from, std::size_t width) {
  return from < line.size() ? line.substr(from, width) : std::string_view();
}

}  // namespace

// Room 251 gives set 1 and room 255 set 5, which relies on kLastNodeChannel lying directly below
// the first room.
int RoomActionSet(int channel) {
  return channel >= kFirstRoomChannel && channel <= kLastRoomChannel ? channel - kLastNodeChannel
                                                                     : 0;
}

ActionLine ParseActionLine(std::string_view line) {
  ActionLine action;
  action.verb = UpperCase(TrimRight(Columns(line, kVerbColumn, kVerbWidth)));
  action.targetCode = static_cast<std::int16_t>(TextNumber(Columns(line, kCodeColumn, kCodeWidth)));
  action.sentence = TrimRight(Columns(line, kSentenceColumn, kSentenceWidth));
  return action;
}

void ActionSets::LoadActionSets(Platform& platform, LocalWriter& local, Logs& logs,
                                const Settings& settings) {
  // AddLines appends, so without this a second load would double the lines.
  for (ActionSet& set : sets_) {
    set = ActionSet{};
  }
  LoadActionFile(platform, local, logs, settings.dataPath + kGeneralList, 0);
  for (int room = kFirstRoomChannel; room <= kLastRoomChannel; ++room) {
    // Dereferenced unchecked: Room() must return a record for each static room channel.
    const RoomRecord& record = *settings.Room(room);
    if (record.enabled && !record.actionList.empty()) {
      LoadActionFile(platform, local, logs, settings.dataPath + record.actionList,
                     RoomActionSet(room));
    }
  }
}

void ActionSets::LoadActionFile(Platform& platform, LocalWriter& local, Logs& logs,
                                const std::string& path, int set) {
  FileSystem& files = platform.files();
  const FileSystem::Presence file = files.Look(path);
  if (!file.present) {
    local.WriteLine("File Not Found: " + path);
    logs.LogActivity("File Not Found: " + path);
    return;
  }
  // A directory or FIFO in that place would fail or never end.
  if (!files.IsRegularFile(path)) {
    local.WriteLine("Not a file: " + path);
    logs.LogActivity("Not a file: " + path);
    return;
  }
  local.WriteLine("Opening " + file.host_path);
  logs.LogActivity("Opening " + file.host_path);
  std::string bytes;
  CheckIo(files.ReadAll(path, &bytes));
  if (set < 0 || set >= kSets) {
    return;
  }
  // A set takes one file at a time: one read before is parsed first.
  Parse(sets_[set]);
  sets_[set].unparsed = std::move(bytes);
}

void ActionSets::AddLines(int set, const std::vector<std::string>& lines) {
  if (set < 0 || set >= kSets) {
    return;
  }
  ActionSet& into = sets_[set];
  Parse(into);
  for (const std::string& text : lines) {
    AddLine(into, text);
  }
}

void ActionSets::Parse(ActionSet& set) {
  if (set.unparsed.empty()) {
    return;
  }
  const std::string bytes = std::move(set.unparsed);
  set.unparsed.clear();
  for (const std::string_view text : TextLineViews(bytes)) {
    AddLine(set, text);
  }
}

void ActionSets::AddLine(ActionSet& into, std::string_view text) {
  ActionLine line = ParseActionLine(text);
  if (into.groups.empty() || into.lines[into.groups.back()].verb != line.verb) {
    into.groups.push_back(into.lines.size());
  }
  into.lines.push_back(std::move(line));
}

const ActionSets::ActionSet* ActionSets::SetOf(int set) const {
  if (set < 0 || set >= kSets) {
    return nullptr;
  }
  Parse(sets_[set]);
  return &sets_[set];
}

const std::size_t* ActionSets::FirstGroup(const ActionSet& set, std::string_view verb) const {
  const std::string wanted = UpperCase(TrimRight(verb));
  // By reference, since the address of the element in set.groups is returned; it holds until lines
  // are added or the sets are loaded again.
  for (const std::size_t& first : set.groups) {
    if (set.lines[first].verb == wanted) {
      return &first;
    }
  }
  return nullptr;
}

bool ActionSets::IsActionVerb(std::string_view word, int set) const {
  const ActionSet* actions = SetOf(set);
  return actions != nullptr && FirstGroup(*actions, word) != nullptr;
}

std::string ActionSets::FindActionLine(std::string_view verb, int set, int& code) const {
  const ActionSet* actions = SetOf(set);
  const std::size_t* first = actions != nullptr ? FirstGroup(*actions, verb) : nullptr;
  if (first == nullptr) {
    return {};
  }
  const std::vector<ActionLine>& lines = actions->lines;
  std::size_t at = *first;
  // With codes 0, 1, 3 and 2 asked, the walk passes 0 and 1 and stops at 3; with 4 asked it ends
  // on the last line, again 3. The size check must precede the look at the next line.
  while (lines[at].targetCode < code && at + 1 < lines.size() &&
         lines[at + 1].verb == lines[at].verb) {
    ++at;
  }
  code = lines[at].targetCode;
  return lines[at].sentence;
}

void ActionSets::ListActions(int set, Terminal& terminal, PromptFile& prompts) const {
  terminal.SendLine(prompts.GetPrompt(kListHeading));
  terminal.SendLine(prompts.GetPrompt(kListRule));
  const ActionSet* actions = SetOf(set);
  int sent = 0;
  if (actions != nullptr) {
    for (std::size_t first : actions->groups) {
      terminal.SendText(PadRight(actions->lines[first].verb, kListColumnWidth, ' '));
      if (++sent % kVerbsPerLine == 0) {
        terminal.SendLine("");
      }
    }
  }
  terminal.SendLine("");
  terminal.SendLine(prompts.GetPrompt(kListCount), NumberText(sent));
}

}  // namespace nb

#include "config/profanity.h"

#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr char kListName[] = "PROFANIT.LST";
constexpr char kFragmentMark = '\'';

bool EntryMatches(const std::string& entry, const std::string& word) {
  if (!entry.empty() && entry[0] == kFragmentMark) {
    // A bare apostrophe is an empty fragment; it matches nothing.
    const std::string_view fragment = std::string_view(entry).substr(1);
    return !fragment.empty() && word.find(fragment) != std::string::npos;
  }
  return entry == word;
}

}  // namespace

ProfanityList::ProfanityList(const std::vector<std::string>& lines) {
  AddEntries(lines);
}

void ProfanityList::AddEntries(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // Blanks around an entry could never be part of a word, so an entry
    // typed with a stray blank would silently match nothing.
    entries_.push_back(CutText(UpperCase(TrimRight(TrimLeft(line))), kEntryLength));
  }
  // Even an empty file yields one (empty, never matching) entry.
  if (lines.empty()) {
    entries_.emplace_back();
  }
}

void ProfanityList::LoadProfanityList(Platform& platform, LocalWriter& local, Logs& logs,
                                      const Settings& settings) {
  entries_.clear();
  const std::string name = settings.dataPath + kListName;
  FileSystem& files = platform.files();
  // Only a regular file is read: a FIFO or device would block or never end.
  if (!settings.useProfanity || !files.IsRegularFile(name)) {
    return;
  }
  const std::string shown = files.HostPath(name);
  local.WriteLine("Opening " + shown);
  logs.LogActivity("Opening " + shown);
  std::vector<std::string> lines;
  CheckIo(files.ReadLines(name, &lines));
  AddEntries(lines);
}

bool ProfanityList::ContainsProfanity(std::string_view text) const {
  const std::string words = TrimRight(TrimLeft(UpperCase(text)));
  for (int n = 1;; ++n) {
    const std::string word = WordAt(words, n);
    if (word.empty()) {
      return false;
    }
    for (const std::string& entry : entries_) {
      if (EntryMatches(entry, word)) {
        return true;
      }
    }
  }
}

}  // namespace nb

// The sysop's forbidden words, PROFANIT.LST in the data directory: one
// entry per line, whole words or, after an apostrophe, fragments that match
// anywhere inside a word. Built once at start-up, read-only afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nb {

class Platform;
class LocalWriter;
class Logs;
struct Settings;

class ProfanityList {
 public:
  // Entries are kept at most this long, in upper case.
  static constexpr std::size_t kEntryLength = 19;

  ProfanityList() = default;
  // A list made of these file lines (for callers that already hold them).
  explicit ProfanityList(const std::vector<std::string>& lines);

  // With USEPROF set and PROFANIT.LST present in the data directory,
  // announces "Opening " and the name on the local screen and in the
  // activity log and loads every line as an entry (an empty file gives one
  // empty entry). Otherwise the list stays empty. A file that exists but
  // cannot be read stops the program with its error code.
  void LoadProfanityList(Platform& platform, LocalWriter& local, Logs& logs,
                         const Settings& settings);

  // True when a word of the text (words are separated by blanks only, so
  // punctuation belongs to its word) equals a whole-word entry or contains
  // a fragment entry. Letter case does not matter.
  bool ContainsProfanity(std::string_view text) const;

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  void AddEntries(const std::vector<std::string>& lines);

  std::vector<std::string> entries_;
};

}  // namespace nb

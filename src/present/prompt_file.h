// The prompt file's unit: opened once at start-up, read on every use that
// may find it changed. The record layout is in prompt_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "present/prompt_format.h"

namespace nb {

class LocalWriter;
class Platform;
class RandomFile;
class Logs;
class ShutdownChain;
class PromptFile;

// The colour code that goes before a name of this gender: prompt 183 for
// a woman, 182 for anybody else.
std::string NameColour(PromptFile& prompts, int gender);

class PromptFile {
 public:
  PromptFile(Platform& platform, LocalWriter& local);
  ~PromptFile();

  // The unit's start-up step, once the configuration and the logs are
  // there. Registers the shutdown handler, which reports a pending error to
  // the caller and both logs. A missing file logs "<path> not found!" to
  // the error log and ends the program normally, and so does a name that
  // is no regular file. A file that is not a whole number of records, or
  // holds fewer than 200, is refused the same way, with a message on the
  // local screen too; a failed open stops with its error code. The file
  // stays open for the whole session.
  void Open(ShutdownChain& chain, Logs& logs, const std::string& dataPath);

  // Prompt n as the file holds it now. A newer prompt past the end of an
  // older file is the shipped file's text. Reading past the end otherwise,
  // or any other failed read, stops the program with its I/O error. A
  // record is read again only when a writer may have changed the file
  // since it was last read (Platform::WriterClosesOf), so that a sysop's
  // edit shows at the next use.
  std::string GetPrompt(std::uint16_t n);

  const std::string& path() const { return path_; }

 private:
  // False (with the message) when the size is no good prompt file's.
  bool CheckSize(Logs& logs);
  std::string ShippedPrompt(std::uint16_t n);
  // The text of record n, read now unless the file is unchanged since.
  const std::string& RecordText(std::uint16_t n);

  Platform& platform_;
  LocalWriter& local_;
  std::string path_;
  std::unique_ptr<RandomFile> file_;
  std::uint64_t records_ = 0;  // as the file held at the start
  std::string shipped_;        // the shipped file, once an older one needed it
  // The records read since the writer closes last counted (by number);
  // a close seen since forgets them all.
  std::vector<std::optional<std::string>> read_;
  std::uint64_t closes_ = 0;
};

}  // namespace nb

// What the units of a session share: the host, the caller's output, the
// prompts and display files, the shared files with the own node record,
// the settings and drop-file values, the profanity list, the logs, the
// caller's line input, and whether the session is to end. Each unit keeps
// its own state and receives this context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chat/posting_limit.h"
#include "shared/session_state.h"
#include "term/terminal.h"
#include "util/calendar.h"

namespace nb {

class DisplayFiles;
class LocalWriter;
class Logs;
class Platform;
class ProfanityList;
class PromptFile;
class SharedFiles;
class StatusLines;
struct DropFile;
struct NodeRecord;
struct Settings;

// What the chat asks of the line the caller is typing: to step aside for
// something printed in the middle of it, and to come back.
class CallerInput {
 public:
  virtual ~CallerInput() = default;
  // Erases the half-typed line on both screens; it is shown again by the
  // next RestoreInput.
  virtual void InterruptInput() = 0;
  // The input prompt and the line so far, when they were interrupted.
  virtual void RestoreInput() = 0;
  // Forgets the line being typed, and a private chat's half-typed word;
  // with `show_prompt` the next RestoreInput shows the prompt again.
  virtual void ClearInput(bool show_prompt) = 0;
  // The words the word wrap carries to the next line, while the wrapped
  // line is being handled.
  virtual std::string& carry_over() = 0;
  // The configuration screen opens: its menu, with nothing typed yet.
  virtual void StartConfiguration() = 0;
  // The join menu is on the screen: no choice made yet.
  virtual void StartJoinMenu() = 0;
};

class ChatContext {
 public:
  ChatContext(Platform& platform, LocalWriter& local, Logs& logs, const DropFile& drop,
              Settings& settings, Terminal& terminal, PromptFile& prompts, DisplayFiles& display,
              SharedFiles& shared, StatusLines& status, const ProfanityList& profanity);

  Platform& platform;
  LocalWriter& local;
  Logs& logs;
  const DropFile& drop;
  Settings& settings;
  Terminal& terminal;
  PromptFile& prompts;
  DisplayFiles& display;
  SharedFiles& shared;
  StatusLines& status;
  const ProfanityList& profanity;
  // The caller's line input, once it exists.
  CallerInput* input = nullptr;

  // How fast this caller posts (POSTRATE): what the caller's keys post
  // counts (LineInput), and while the allowance is spent the caller's
  // keys wait.
  PostingLimit posting;

  // The main loop ends when either is set: the session then ends normally.
  bool leave_requested = false;
  bool kick_requested = false;
  // Why the session ends, for the activity log: set by whatever ends it,
  // with the flags above or before it stops the program.
  std::string end_reason;

  // This node's record, changed in place; SetState writes it at once.
  NodeRecord& own();
  int own_node();
  SessionState state();
  void SetState(SessionState state);

  // Messages posted from the own name so far, with what else costs the
  // caller a post (paging a BBS node): the difference across one of the
  // caller's keys is what that key posted.
  std::uint32_t posts() const { return posts_; }
  void NotePost() { ++posts_; }
  // Milliseconds until the caller may post again; 0 when now.
  int MillisecondsUntilPost();
  // The caller's keys posted this many now.
  void CountPosts(std::uint32_t posts);
  // A notice with the own name, channel and gender and no text.
  void Post(std::uint16_t type);
  // A message from the own name with the own gender.
  void PostTo(std::uint16_t type, std::string_view to, std::uint16_t channel,
              std::string_view text = {});
  // Prompt n with the substitution, to the caller and the local screen.
  void SendPrompt(std::uint16_t n, std::string_view substitution = {},
                  LineEnd line_end = LineEnd::kEnd);
  // The colour code that goes before a name of this gender.
  std::string NameColour(int gender);
  // The current date and time as a stamp.
  TimeStamp Now();
  // PC timer ticks since midnight now.
  std::uint32_t Ticks();

 private:
  std::uint32_t posts_ = 0;
};

}  // namespace nb

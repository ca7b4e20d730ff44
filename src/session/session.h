// What the units of a session share: the host, the caller's output, the
// prompts and display files, the shared files with the own node record,
// the settings and drop-file values, the logs, and whether the session is
// to end. Each unit keeps its own state and receives this context.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/session_state.h"
#include "util/calendar.h"

namespace nb {

class DisplayFiles;
class LocalWriter;
class Logs;
class Platform;
class PromptFile;
class SharedFiles;
class StatusLines;
class Terminal;
struct DropFile;
struct NodeRecord;
struct Settings;

class Session {
 public:
  Session(Platform& platform, LocalWriter& local, Logs& logs, const DropFile& drop,
          Settings& settings, Terminal& terminal, PromptFile& prompts, DisplayFiles& display,
          SharedFiles& shared, StatusLines& status);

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

  // The main loop ends when either is set (Part of the normal end).
  bool leaveRequested = false;
  bool kickRequested = false;

  // This node's record, changed in place; SetState writes it at once.
  NodeRecord& own();
  SessionState state();
  void SetState(SessionState state);

  // A notice with the own name, channel and gender and no text.
  void Post(std::uint16_t type);
  // Prompt n with the substitution and a line end, to the caller and the
  // local screen.
  void SendPrompt(std::uint16_t n, std::string_view substitution = {});
  // The current date and time as a stamp.
  TimeStamp Now();
  // PC timer ticks since midnight now.
  std::uint32_t Ticks();
};

}  // namespace nb

// The slash commands: the table of command words in the order they are
// tried, and the dispatcher that runs the first row a line's word matches.
// Sysop rows exist only for sysops; any word no row takes is a whisper.
#pragma once

#include <string>
#include <string_view>

namespace nb {

class ActionSets;
class Channels;
class ConfigScreen;
class Lists;
class ChatContext;
class SysopCommands;
class WhisperPage;

// A command line taken apart.
struct CommandLine {
  std::string_view line;   // the whole line, "/" included
  bool wrapped = false;    // the word wrap cut it
  std::string word;        // the first word after the "/", upper-cased
  std::string rest;        // the words after it, as typed
  std::string upper_rest;  // the same, upper-cased
};

class CommandTable {
 public:
  CommandTable(ChatContext& context, Channels& channels, WhisperPage& whisper, SysopCommands& sysop,
               Lists& lists, const ActionSets& actions, ConfigScreen& config_screen)
      : context_(context),
        channels_(channels),
        whisper_(whisper),
        sysop_(sysop),
        lists_(lists),
        actions_(actions),
        config_screen_(config_screen) {}

  // Runs a line that begins with "/"; nothing unless the caller is in a
  // channel.
  void DispatchCommand(std::string_view line, bool wrapped);

  // The handlers of the rows.
  void Kill(const CommandLine& c);
  void Broadcast(const CommandLine& c);
  void Evacuate(const CommandLine& c);
  void Hide(const CommandLine& c);
  void Users(const CommandLine& c);
  void Rooms(const CommandLine& c);
  void Configure(const CommandLine& c);
  void Join(const CommandLine& c);
  void Chat(const CommandLine& c);
  void Page(const CommandLine& c);
  void Invite(const CommandLine& c);
  void Uninvite(const CommandLine& c);
  void Lock(const CommandLine& c);
  void Unlock(const CommandLine& c);
  void Split(const CommandLine& c);
  void Title(const CommandLine& c);
  void Ignore(const CommandLine& c);
  void Unignore(const CommandLine& c);
  void DoNotDisturb(const CommandLine& c);
  void Info(const CommandLine& c);
  void Action(const CommandLine& c);
  void TimeLeft(const CommandLine& c);
  void Quit(const CommandLine& c);
  void Help(const CommandLine& c);
  void WhisperNamed(const CommandLine& c);
  void Whisper(const CommandLine& c);

 private:
  ChatContext& context_;
  Channels& channels_;
  WhisperPage& whisper_;
  SysopCommands& sysop_;
  Lists& lists_;
  const ActionSets& actions_;
  ConfigScreen& config_screen_;
};

}  // namespace nb

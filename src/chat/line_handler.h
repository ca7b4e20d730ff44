// What becomes of a finished line: an empty line shows who is here, a
// line that begins with "/" is a command, and anything else is said in the
// channel, within the caller's line allowance and the profanity filter.
#pragma once

#include <cstdint>
#include <string_view>

namespace nb {

class ActionExpansion;
class ActionSets;
class CommandTable;
class Lists;
class ChatContext;

class LineHandler {
 public:
  LineHandler(ChatContext& context, CommandTable& commands, Lists& lists, const ActionSets& actions,
              ActionExpansion& expansion)
      : context_(context),
        commands_(commands),
        lists_(lists),
        actions_(actions),
        expansion_(expansion) {}

  // A line the caller finished in a channel; `wrapped` when the word wrap
  // cut it rather than Enter.
  void HandleLine(std::string_view line, bool wrapped);
  // A line whose first word is an action verb: each reader gets their own
  // sentence, the target theirs, the onlookers theirs.
  void DoAction(std::string_view line);

 private:
  void SayLine(std::string_view line, bool wrapped);
  // The set a verb is taken from here: the room's own when it has the
  // verb, else the general one; -1 when neither has it.
  int ActionSetOf(std::string_view verb);

  ChatContext& context_;
  CommandTable& commands_;
  Lists& lists_;
  const ActionSets& actions_;
  ActionExpansion& expansion_;
};

}  // namespace nb

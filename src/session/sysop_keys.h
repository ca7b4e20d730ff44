// The local sysop's keys: F2 breaks into the chat and out again, F5 and F6
// take and give a minute, F10 throws the caller out. Plain keys are typed
// into the session as if by the caller; other extended keys are dropped.
#pragma once

#include <cstdint>

namespace nb {

class LineInput;
class PeriodicCheck;
class ChatContext;

class SysopKeys {
 public:
  SysopKeys(ChatContext& context, PeriodicCheck& check, LineInput& input)
      : context_(context), check_(check), input_(input) {}

  // Reads one key (an extended key whole) from the local keyboard.
  void HandleLocalKey();

 private:
  void ToggleSysopChat();
  // Moves warnAt and endsAt and writes the own record.
  void MoveEndOfSession(std::int32_t seconds);

  ChatContext& context_;
  PeriodicCheck& check_;
  LineInput& input_;
};

}  // namespace nb

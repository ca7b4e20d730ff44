// Every key the caller types, and every plain key the sysop types, goes
// through HandleInputKey, which acts by the node's SessionState: in a
// channel it composes the line with echo, backspace and a word wrap at 62
// characters, and the caller's edit keys move within it (Left, Right,
// Home, End) or bring back the last line sent (Up; Down returns to what
// was being typed); in the join menu digits choose a place; in the sysop's
// break-in keys are only echoed; in a private chat and the split screen
// they travel to the other nodes. One key per call: it never waits.
#pragma once

#include <cstdint>
#include <string>

#include "chat/chat_context.h"
#include "shared/message_format.h"
#include "term/caller_keys.h"

namespace nb {

class Channels;
class LineHandler;
class PeriodicCheck;
class PrivateChat;
class ProfileInput;
class SplitScreen;

// The units the line input hands finished lines and keystrokes to.
struct LineInputUnits {
  LineHandler& lines;
  Channels& channels;
  PrivateChat& private_chat;
  SplitScreen& split;
  PeriodicCheck& check;
  ProfileInput& profile;
};

class LineInput : public CallerInput {
 public:
  // The longest line composed; one more character wraps it.
  static constexpr std::size_t kLineChars = kTypedLineChars;

  LineInput(ChatContext& context, LineInputUnits units) : context_(context), units_(units) {}

  // With key 0 the caller's next key is read from the line (and counts as
  // activity); otherwise the key is one the sysop typed.
  void HandleInputKey(std::uint8_t key = 0);

  // Whether the caller's keys wait now: once what they posted has spent
  // the allowance (POSTRATE), no key of theirs is taken until the next
  // post is allowed, so that a paste goes out whole, in order, at the
  // steady rate. Not in a private chat, the split screen or the sysop's
  // break-in, whose keys post nothing.
  bool KeysHeld();
  // Milliseconds until the caller's keys are taken again; 0 when now.
  int MillisecondsUntilKeysTaken();
  // A key of the caller's is waiting and held: they are told once a held
  // stretch, at the channel's prompt.
  void NoteKeyHeld();
  // Nothing of the caller's is waiting to be taken: a held stretch is over.
  void KeysCaughtUp() { hold_told_ = false; }

  // CallerInput.
  void InterruptInput() override;
  void RestoreInput() override;
  void ClearInput(bool show_prompt) override;
  std::string& carry_over() override { return carry_over_; }
  void StartConfiguration() override;
  void StartJoinMenu() override;

  const std::string& input_line() const { return input_line_; }
  bool prompt_pending() const { return prompt_pending_; }

 private:
  void HandleKeyIn(SessionState state, std::uint8_t key);
  void InChannelKey(std::uint8_t key);
  void InChannelEditKey(EditKey key);
  void Wrap(char ch);
  // Where the cursor stands in the line, and the editing at it.
  std::size_t CursorAt() const;
  void BackspaceInLine();
  void InsertInLine(char ch);
  void ReplaceLine(const std::string& text);
  void RememberSent(const std::string& line);
  void Back(std::size_t count);
  void ChoosingChannelKey(std::uint8_t key);
  void JoinChosen();
  void SysopChatKey(std::uint8_t key);
  void PrivateChatKey(std::uint8_t key);
  void SplitScreenKey(std::uint8_t key);
  void LeaveSplitScreen();
  void Echo(char ch);
  void Erase(std::size_t count = 1);

  ChatContext& context_;
  LineInputUnits units_;
  std::string input_line_;
  // The characters of input_line_ after the cursor; 0 at its end, where
  // the cursor stands but for the edit keys.
  std::size_t tail_ = 0;
  std::string last_sent_;  // Up brings it back
  std::string draft_;      // what Up put aside; Down brings it back
  bool recalled_ = false;  // the line is last_sent_'s, brought back by Up
  std::string carry_over_;
  bool prompt_pending_ = true;
  std::string quit_buffer_;  // the current line of a private chat
  int join_choice_ = 0;
  bool join_made_ = false;
  bool hold_told_ = false;  // this held stretch was told
};

}  // namespace nb

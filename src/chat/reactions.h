// What the other nodes' messages do here, one reaction per row of the
// reception tables (reception.h): the caller's typing stepping aside for a
// line or a notice, the split screen's message line, and the changes a
// message makes to the session (a kill, an evacuation, split screen on and
// off, a private chat, an ejection).
#pragma once

#include <cstdint>
#include <string>

namespace nb {

class Channels;
class ChatContext;
class ChatRequests;
class IgnoreList;
class PrivateChat;
class SplitScreen;
struct MessageRecord;

class Reactions {
 public:
  Reactions(ChatContext& context, Channels& channels, IgnoreList& ignores, ChatRequests& requests,
            PrivateChat& private_chat, SplitScreen& split)
      : context_(context),
        channels_(channels),
        ignores_(ignores),
        requests_(requests),
        private_chat_(private_chat),
        split_(split) {}

  // In a channel.
  // Lines, whispers and actions (said_lines.h).
  void Said(const MessageRecord& message);
  void Page(const MessageRecord& message);
  void Arrive(const MessageRecord& message);
  void Back(const MessageRecord& message);
  void Depart(const MessageRecord& message);
  void Away(const MessageRecord& message);
  void Join(const MessageRecord& message);
  void Leave(const MessageRecord& message);
  void Dropped(const MessageRecord& message);
  void TimeUp(const MessageRecord& message);
  void IgnoreOn(const MessageRecord& message);
  void IgnoreOff(const MessageRecord& message);
  void Lock(const MessageRecord& message);
  void Unlock(const MessageRecord& message);
  void ChatRequest(const MessageRecord& message);
  void ChatAccept(const MessageRecord& message);
  void ConfigStart(const MessageRecord& message);
  void ConfigEnd(const MessageRecord& message);
  void Kill(const MessageRecord& message);
  void Title(const MessageRecord& message);
  void Invite(const MessageRecord& message);
  void Uninvite(const MessageRecord& message);
  void Eject(const MessageRecord& message);
  void SplitOn(const MessageRecord& message);
  void Broadcast(const MessageRecord& message);
  // In every state.
  void Evacuate(const MessageRecord& message);

  // In split screen (split_reactions.cc): on the message line under the
  // windows.
  void SplitPage(const MessageRecord& message);
  void SplitMembersChanged(const MessageRecord& message);
  void SplitDepart(const MessageRecord& message);
  void SplitDropped(const MessageRecord& message);
  void SplitIgnore(const MessageRecord& message);
  void SplitLock(const MessageRecord& message);
  void SplitKill(const MessageRecord& message);
  void SplitInvite(const MessageRecord& message);
  void SplitEject(const MessageRecord& message);
  void SplitOff(const MessageRecord& message);
  void SplitBroadcast(const MessageRecord& message);

  // In a private chat and the screens away from the chat: on a line of
  // their own.
  void AsidePage(const MessageRecord& message);
  void AsideKill(const MessageRecord& message);
  void AsideBroadcast(const MessageRecord& message);

 private:
  // The prompts of notices shown both in a channel and in split screen.
  static constexpr std::uint16_t kPaged = 107;
  static constexpr std::uint16_t kDropped = 154, kTimeUp = 155;
  static constexpr std::uint16_t kIgnoresYou = 156, kStopsIgnoring = 157;
  static constexpr std::uint16_t kLocked = 160, kUnlocked = 161;
  static constexpr std::uint16_t kInvited = 167, kUninvited = 168, kEjected = 169;
  static constexpr std::uint16_t kBroadcast = 171;

  void Interrupt();
  // The sender's name in its colour.
  std::string SenderTag(const MessageRecord& message);
  void Notice(std::uint16_t prompt, const MessageRecord& message);
  void ToMessageLine();

  ChatContext& context_;
  Channels& channels_;
  IgnoreList& ignores_;
  ChatRequests& requests_;
  PrivateChat& private_chat_;
  SplitScreen& split_;
};

}  // namespace nb

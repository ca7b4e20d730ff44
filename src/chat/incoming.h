// What the other nodes' messages do here: one message of the ring per
// call, acted on or dropped by what the node is doing (its SessionState),
// whether it comes from this caller, is addressed to them, was said in
// their channel, and whether its sender is ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shared/session_state.h"

namespace nb {

class Channels;
class ChatRequests;
class IgnoreList;
class Lists;
class PrivateChat;
class ChatContext;
class SplitScreen;
struct MessageRecord;
struct NodeRecord;

class Incoming {
 public:
  Incoming(ChatContext& context, Channels& channels, Lists& lists, IgnoreList& ignores,
           ChatRequests& requests, PrivateChat& private_chat, SplitScreen& split)
      : context_(context),
        channels_(channels),
        lists_(lists),
        ignores_(ignores),
        requests_(requests),
        private_chat_(private_chat),
        split_(split) {}

  // Whether a node in the main channel or a room, in `own`'s channel,
  // would have shown the message when it came: the row and conditions
  // HandleMessage acts by, so that the last lines shown on entering a place
  // hold no more and no less than arriving messages show.
  static bool ShownInChannel(const MessageRecord& message, const NodeRecord& own,
                             const IgnoreList& ignores);

  // The conditions of the tables' rows, tested against one message.
  enum When : unsigned {
    kAlways = 0,
    kNotFromMe = 1 << 0,
    kToMe = 1 << 1,
    kNotToMe = 1 << 2,
    kSameChannel = 1 << 3,
    kNotIgnored = 1 << 4,
    kUndisturbed = 1 << 5,  // not while this caller's do-not-disturb is on
  };
  // A row of a state's table: the type, when it is acted on, what is done.
  struct Row {
    std::uint16_t type;
    unsigned when;
    void (Incoming::*act)(const MessageRecord&);
  };

  // The table of a state; types without a row are dropped. A message a
  // row holds for must ring a bell this node listens to (message_bells.h).
  static std::span<const Row> RowsOf(SessionState state);
  // The row of the type in the state's table; nullptr for none.
  static const Row* RowFor(SessionState state, std::uint16_t type);

  // Whether every condition of `when` holds for the message at the node
  // whose record is `own`.
  static bool Holds(unsigned when, const MessageRecord& message, const NodeRecord& own,
                    const IgnoreList& ignores);

  // Reads the next message of the ring and acts on it.
  void HandleMessage();

 private:
  // The rows' actions, each handed the message its row was found for.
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
  void Evacuate(const MessageRecord& message);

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

  void AsidePage(const MessageRecord& message);
  void AsideKill(const MessageRecord& message);
  void AsideBroadcast(const MessageRecord& message);

  bool Holds(unsigned when, const MessageRecord& message);
  void Interrupt();
  // The sender's name in its colour.
  std::string SenderTag(const MessageRecord& message);
  void Notice(std::uint16_t prompt, const MessageRecord& message);
  void ToMessageLine();

  ChatContext& context_;
  Channels& channels_;
  Lists& lists_;
  IgnoreList& ignores_;
  ChatRequests& requests_;
  PrivateChat& private_chat_;
  SplitScreen& split_;
};

}  // namespace nb

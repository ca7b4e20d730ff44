// Moving between channels, and what a node does with its own channel:
// lock, unlock, split screen, title, invite and uninvite. A channel's state
// lives in its owner's node record; the other nodes learn of changes by
// reading it and through the messages posted here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "present/prompt_numbers.h"
#include "shared/node_format.h"
#include "util/calendar.h"

namespace nb {

class Backlog;
class Lists;
class ChatContext;
class SplitScreen;

class Channels {
 public:
  Channels(ChatContext& context, Backlog& backlog, Lists& lists, SplitScreen& split)
      : context_(context), backlog_(backlog), lists_(lists), split_(split) {}

  // The caller's first place in the chat: the join menu when there is
  // one, else the first room, in channel order, that places its callers
  // and lets this caller in, else the main channel.
  void EnterChat();
  // On entering the caller's place: its last lines, then who is here.
  void ShowPlaceEntered();

  // JOIN with the upper-cased rest of the line: a room keyword, MAIN, a
  // user (whose node channel is joined), or nothing, which cycles from the
  // main channel to the own channel, through the rooms and back.
  void Join(std::string_view upper_rest);
  void Lock(bool locked);
  // Switches split screen of the own channel, from inside it.
  void Split();
  void Title(std::string_view rest);
  // INVITE (true) or UNINVITE (false) of the user the rest names; an
  // uninvited user inside the own channel is sent to the main channel.
  void Invite(std::string_view rest, bool invite);

  // 0 for MAIN, the room whose keyword is the text (blanks trimmed,
  // upper-cased, compared with the keyword as configured), -1 for none.
  int ChannelByName(std::string_view text);
  // The records 1..NODEREC in channel n, in any state.
  int MemberCount(int n);

  // Whether the owner's record is still the session of the caller whose
  // channel this node joined: a new caller on that node is somebody else,
  // and their channel is not the one joined.
  bool StillTheOwnerJoined(const NodeRecord& owner) const;
  // Somebody joined or left the own channel: the next periodic check looks
  // at who sits in it.
  void MembersMayHaveChanged() { members_changed_ = true; }
  // The own channel's periodic check, after a change: a member who sits in
  // it against its lock (neither invited nor inside when the lock came: a
  // JOIN that crossed a LOCK or an UNINVITE, a member left from an earlier
  // caller on this node) is ejected as UNINVITE ejects.
  void EjectUninvited();

 private:
  // The destination of a JOIN and the node whose channel it is (0 for
  // none); -1 when nothing was found.
  struct Destination {
    int channel = -1;
    int node = 0;
  };
  Destination ChooseDestination(std::string_view upper_rest);
  int NextRoom();
  bool MayEnter(int channel);
  bool RefusedByOwner(int node);
  // The room EnterChat places the caller in; 0 for none.
  int ForcedRoom();
  void EnterRoom(int channel);
  void EnterMainChannel();
  void TellLeaving();
  // The main channel greets with `main_prompt`: a JOIN's differs from the
  // welcome at the start.
  void TellArrived(int channel, const std::string& owner,
                   std::uint16_t main_prompt = prompt::kInMainChannel);
  // Whether the lock of node's channel, as its owner's record says, lets
  // this caller in: always into the own channel, or when open or invited.
  bool LockAdmits(const NodeRecord& owner, int node);
  // The caller sits in the node's channel; false when its owner has gone or
  // its lock no longer admits them (read again after the JOIN is written).
  bool StillAdmitted(int node);
  // Notes who sits in the own channel as its lock is set.
  void NoteWhoIsInside();
  // Every node's record but this node's, read in one batch.
  void ForEachOtherNode(const std::function<void(int, const NodeRecord&)>& visit);

  // Whose channel was joined: the owner's real name and the start of their
  // session.
  struct JoinedOwner {
    std::string realName;
    TimeStamp enteredAt;
  };

  ChatContext& context_;
  Backlog& backlog_;
  Lists& lists_;
  SplitScreen& split_;
  JoinedOwner joined_owner_;
  // Whether the own channel's members are to be checked; at the start, for
  // members an earlier caller on this node left behind.
  bool members_changed_ = true;
  // The nodes inside the own channel when it was last locked, less those
  // seen gone or uninvited since: a lock keeps out newcomers only.
  std::array<std::uint8_t, kInvitedBytes> inside_at_lock_{};
};

}  // namespace nb

// Moving between channels, and what a node does with its own channel:
// lock, unlock, split screen, title, invite and uninvite. A channel's state
// lives in its owner's node record; the other nodes learn of changes by
// reading it and through the messages posted here.
#pragma once

#include <string_view>

namespace nb {

class Lists;
class Session;
class SplitScreen;

class Channels {
 public:
  Channels(Session& session, Lists& lists, SplitScreen& split)
      : session_(session), lists_(lists), split_(split) {}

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
  void TellLeaving();
  void TellArrived(int channel, const std::string& owner);

  Session& session_;
  Lists& lists_;
  SplitScreen& split_;
};

}  // namespace nb

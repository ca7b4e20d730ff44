// The screens that tell a caller who is where: the user list, the room
// list, who is here, one user's information and the join menu. Each reads
// its facts fresh from the node file and the user file as it is drawn.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nb {

class BridgeFile;
class DisplayFiles;
class NodeFile;
class PromptFile;
class Terminal;
class UserFile;
struct Settings;

// The names of the gender and preference values; "Unknown" outside them.
std::string GenderName(int gender);
std::string PreferenceName(int preference);

class Lists {
 public:
  // `ignored` says whether a name is on the caller's ignore list.
  Lists(Terminal& terminal, PromptFile& prompts, DisplayFiles& display, NodeFile& nodes,
        UserFile& users, BridgeFile& bridges, const Settings& settings,
        std::function<bool(std::string_view)> ignored);

  // Every node of the BBS and what its caller does; nodes outside the
  // chat (or hidden) by their BBS status. Then the remote people a bridge
  // lists in the caller's channel, marked as elsewhere.
  void ShowUserList();
  // The main channel, the node channels in use and the rooms open to the
  // caller, each with its visible members' count.
  void ShowRoomList();
  // The heading of the caller's place and the others there, the remote
  // people of the channel after the callers, each marked as elsewhere.
  void ShowWhoIsHere();
  // The stored profile of the user with this handle.
  void ShowUserInfo(std::string_view name);
  // The start-up choice of a place: main, own channel and the open rooms.
  void ShowJoinMenu();
  // The owner of node channel c; nobody for a channel past the node file,
  // which only a damaged record or a "#n" past it names.
  std::string OwnerName(int channel);

 private:
  void Line(std::uint16_t prompt, std::string_view sub = {});
  void LeadIn(std::uint16_t prompt, std::string_view sub = {});
  std::string Prompt(std::uint16_t n);
  void ShowBbsNode(int node);
  void ShowChatNode(int node, const struct NodeRecord& record);
  void ShowPlace(int channel);
  void ShowRemotePeople();
  bool MayEnter(int room);

  Terminal& terminal_;
  PromptFile& prompts_;
  DisplayFiles& display_;
  NodeFile& nodes_;
  UserFile& users_;
  BridgeFile& bridges_;
  const Settings& settings_;
  std::function<bool(std::string_view)> ignored_;
};

}  // namespace nb

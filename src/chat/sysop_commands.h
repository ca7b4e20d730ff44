// The commands of a sysop caller: throw a user out, broadcast a line to
// every node, evacuate the whole chat, and hide the own node. They act
// through messages the other nodes carry out themselves.
#pragma once

#include <string_view>

namespace nb {

class ChatContext;

class SysopCommands {
 public:
  explicit SysopCommands(ChatContext& context) : context_(context) {}

  void Kill(std::string_view rest);
  void Broadcast(std::string_view rest);
  void Evacuate();
  void Hide();

 private:
  ChatContext& context_;
};

}  // namespace nb

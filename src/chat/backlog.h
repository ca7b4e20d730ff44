// The last lines said in the main channel or a room, shown to a caller on
// entering it (at the start, by JOIN, back from a private chat): up to
// BACKLOG of them under one heading, each as this caller would have seen
// it when it was said, by the very rule that shows lines as they arrive
// (reception.h): whispers and targeted or secret actions to
// others, lines of ignored users and the caller's own lines are left out.
// A node channel shows none.
#pragma once

namespace nb {

class ChatContext;
class IgnoreList;

class Backlog {
 public:
  Backlog(ChatContext& context, const IgnoreList& ignores) : context_(context), ignores_(ignores) {}

  // Nothing when BACKLOG is 0 or the ring holds no such line.
  void ShowOnEntering();

 private:
  ChatContext& context_;
  const IgnoreList& ignores_;
};

}  // namespace nb

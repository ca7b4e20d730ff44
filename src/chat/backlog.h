// The last lines said in a place, shown to a caller on entering it (at the
// start, by JOIN, back from a private chat or the split screen): up to
// BACKLOG of them under one heading, each as this caller would have seen
// it when it was said. Whispers and secret actions to others, lines of
// ignored users and the caller's own lines are left out, as they are when
// they arrive.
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

// The start and the end of a one-to-one chat with a partner node, whose
// keystrokes then travel through the two nodes' stream rings.
#pragma once

#include <cstdint>
#include <string>

namespace nb {

class Backlog;
class ChatRequests;
class ChatContext;

class PrivateChat {
 public:
  PrivateChat(ChatContext& context, ChatRequests& requests, Backlog& backlog)
      : context_(context), requests_(requests), backlog_(backlog) {}

  // Node and name of the partner; the caller's typing is forgotten.
  void StartPrivateChat(int partner, const std::string& name);
  // Tells both rings the chat is over and returns the caller to the
  // channel, with its last lines.
  void EndPrivateChat();
  // The partner typed something: the next byte of their ring is shown
  // (or ends the chat).
  void ShowPartnerKey();
  bool PartnerTyped();

  int partner() const { return partner_; }
  const std::string& partner_name() const { return partner_name_; }

 private:
  ChatContext& context_;
  ChatRequests& requests_;
  Backlog& backlog_;
  int partner_ = 0;
  std::string partner_name_;
};

}  // namespace nb

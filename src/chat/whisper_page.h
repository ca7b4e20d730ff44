// Commands that address one person: whisper, page, the private-chat
// request and its acceptance, and ignoring a user on this node.
#pragma once

#include <string_view>

#include "chat/chat_requests.h"
#include "chat/ignore_list.h"

namespace nb {

class PrivateChat;
class ChatContext;

class WhisperPage {
 public:
  WhisperPage(ChatContext& context, ChatRequests& requests, PrivateChat& private_chat,
              IgnoreList& ignores)
      : context_(context), requests_(requests), private_chat_(private_chat), ignores_(ignores) {}

  // `text` names the addressee and then holds what is whispered; the
  // addressee must chat in the same channel, or be a remote person a
  // bridge lists there (when no local caller answers to the name). A
  // wrapped whisper carries its addressee over to the next line.
  void Whisper(std::string_view text, bool wrapped);
  // A user anywhere in the chat, or a BBS node by "#n", "NODE n" or n.
  void Page(std::string_view rest);
  // Asks for a private chat, or accepts the one the named caller asked for.
  void Chat(std::string_view rest);
  // The upper-cased rest must be a whole userName.
  void Ignore(std::string_view upper_rest);
  void Unignore(std::string_view upper_rest);
  // DND: pages and private-chat requests to this caller are refused until
  // it is switched off again or the session ends.
  void ToggleDoNotDisturb();

 private:
  void PageBbsNode(int node);
  bool WhisperElsewhere(std::string_view text, bool wrapped);
  // A wrapped whisper's next line starts with carry_lead and the name.
  void Whispered(const std::string& name, std::string_view text, bool wrapped,
                 std::string_view carry_lead = "/");

  ChatContext& context_;
  ChatRequests& requests_;
  PrivateChat& private_chat_;
  IgnoreList& ignores_;
};

}  // namespace nb

// What the other nodes' messages do here: one message of the ring per
// call, acted on or dropped by what the node is doing (its SessionState),
// whether it comes from this caller, is addressed to them, was said in
// their channel, and whether its sender is ignored (reception.h), acted on
// by its reaction (reactions.h).
#pragma once

#include "chat/reactions.h"

namespace nb {

class Channels;
class ChatContext;
class ChatRequests;
class IgnoreList;
class PrivateChat;
class SplitScreen;

class Incoming {
 public:
  Incoming(ChatContext& context, Channels& channels, IgnoreList& ignores, ChatRequests& requests,
           PrivateChat& private_chat, SplitScreen& split)
      : context_(context),
        channels_(channels),
        ignores_(ignores),
        reactions_(context, channels, ignores, requests, private_chat, split) {}

  // Reads the next message of the ring and acts on it.
  void HandleMessage();

 private:
  ChatContext& context_;
  Channels& channels_;
  IgnoreList& ignores_;
  Reactions reactions_;
};

}  // namespace nb

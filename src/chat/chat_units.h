// The units of the chat of one session, built together because each
// leans on the ones before it: who is ignored and who asked to chat, the
// screens, the commands, and what becomes of lines and messages.
#pragma once

#include "chat/backlog.h"
#include "chat/channels.h"
#include "chat/chat_context.h"
#include "chat/chat_requests.h"
#include "chat/command_table.h"
#include "chat/ignore_list.h"
#include "chat/incoming.h"
#include "chat/line_handler.h"
#include "chat/private_chat.h"
#include "chat/sysop_commands.h"
#include "chat/whisper_page.h"
#include "present/action_expansion.h"
#include "present/config_screen.h"
#include "present/lists.h"
#include "present/split_screen.h"

namespace nb {

struct ChatUnits {
  ChatUnits(ChatContext& context, const ActionSets& actions);

  IgnoreList ignores;
  Backlog backlog;
  ChatRequests requests;
  SplitScreen split;
  Lists lists;
  ConfigScreen config_screen;
  ActionExpansion expansion;
  PrivateChat private_chat;
  WhisperPage whisper;
  SysopCommands sysop;
  Channels channels;
  CommandTable commands;
  LineHandler lines;
  Incoming incoming;
};

}  // namespace nb

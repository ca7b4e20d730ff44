/*
 * Turns a sysop's commands into shared state that the other nodes read: three of them post a
 * message, while hiding goes straight to the node file. Nothing here waits for an answer or shows
 * the sysop a prompt.
 */
#include "chat/sysop_commands.h"

#include <string>

#include "chat/chat_context.h"
#include "chat/find_target.h"
#include "config/settings.h"
#include "log/logs.h"
#include "shared/shared_files.h"

namespace nb {

void SysopCommands::Kill(std::string_view rest) {
  NodeFile& nodes = context_.shared.nodes();
  const int node = FindTarget(nodes, context_.settings.nodeRecords, rest).node;
  if (node == 0 || node > context_.settings.nodeRecords) {
    return;  // nobody to throw out; nothing is shown
  }
  NodeRecord victim;
  // The message is addressed by user name, not by node number, so the record is read first.
  nodes.ReadNode(node, &victim);
  context_.shared.messages().PostMessage(MsgKill, "", victim.userName, 0, 0, "");
}

void SysopCommands::Broadcast(std::string_view rest) {
  context_.shared.messages().PostMessage(MsgBroadcast, context_.own().userName, "", 0,
                                         context_.own().gender, rest);
  context_.logs.LogActivity("Broadcast Msg: " + std::string(rest));
}

void SysopCommands::Evacuate() {
  context_.logs.LogActivity("Calling Evac.");
  context_.shared.messages().PostMessage(MsgEvacuate, "", "", 0, 0, "");
}

void SysopCommands::Hide() {
  context_.shared.nodes().HideNode();
}

}  // namespace nb

#include "chat/sysop_commands.h"

#include <string>

#include "chat/find_target.h"
#include "chat/session.h"
#include "config/settings.h"
#include "log/logs.h"
#include "shared/shared_files.h"

namespace nb {

void SysopCommands::Kill(std::string_view rest) {
  NodeFile& nodes = session_.shared.nodes();
  const int node = FindTarget(nodes, session_.settings.nodeRecords, rest).node;
  if (node == 0 || node > session_.settings.nodeRecords) {
    return;  // nobody to throw out; nothing is shown
  }
  NodeRecord victim;
  nodes.ReadNode(node, &victim);
  session_.shared.messages().PostMessage(MsgKill, "", victim.userName, 0, 0, "");
}

void SysopCommands::Broadcast(std::string_view rest) {
  session_.shared.messages().PostMessage(MsgBroadcast, session_.own().userName, "", 0,
                                         session_.own().gender, rest);
  session_.logs.LogActivity("Broadcast Msg: " + std::string(rest));
}

void SysopCommands::Evacuate() {
  session_.logs.LogActivity("Calling Evac.");
  session_.shared.messages().PostMessage(MsgEvacuate, "", "", 0, 0, "");
}

void SysopCommands::Hide() {
  session_.shared.nodes().HideNode();
}

}  // namespace nb

#include "shared/shared_files.h"

#include "log/stop.h"

namespace nb {

SharedFiles::SharedFiles(Platform& platform, LocalWriter& local, Logs& logs, Settings& settings,
                         const DropFile& drop)
    : messages_(platform, local, logs, settings),
      nodes_(platform, local, logs, settings, drop),
      users_(platform, local, logs, settings, drop, nodes_),
      streams_(platform, local, logs, settings) {}

void SharedFiles::Open(ShutdownChain& chain) {
  if (!nodes_.CheckNodeNumber() || !messages_.CheckSettings() || !streams_.CheckSettings()) {
    StopNormally();
  }
  messages_.Open(chain);
  nodes_.SetRingsBells(messages_.rings_bells());
  nodes_.Open(chain);
  users_.Open(chain);
  streams_.Open(chain);
}

void SharedFiles::ClearGhosts() {
  for (const int n : nodes_.GhostsToClear()) {
    nodes_.ClearGhost(n, [this](const NodeRecord& was) {
      messages_.PostMessage(MsgDropped, was.userName, "", was.channel, was.gender, "");
    });
  }
}

}  // namespace nb

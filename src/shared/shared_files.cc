#include "shared/shared_files.h"

#include "log/shutdown_chain.h"
#include "log/stop.h"

namespace nb {

SharedFiles::SharedFiles(Platform& platform, LocalWriter& local, Logs& logs, Settings& settings,
                         const DropFile& drop)
    : messages_(platform, local, logs, settings),
      nodes_(platform, local, logs, settings, drop),
      users_(platform, local, logs, settings, drop, nodes_),
      streams_(platform, local, logs, settings),
      bridges_(platform, settings) {
  nodes_.SetGhostDeparture([this](int n, const NodeRecord& was) { return TellGhostGone(n, was); });
  messages_.SetBellLessHint([this] { WatchRingForNodesWithoutBells(); });
}

void SharedFiles::Open(ShutdownChain& chain) {
  if (!nodes_.CheckNodeNumber() || !messages_.CheckSettings() || !streams_.CheckSettings()) {
    StopNormally();
  }
  messages_.Open(chain);
  nodes_.SetRingsBells(messages_.rings_bells());
  nodes_.Open(chain);
  RegisterNameBellKeeper(chain);
  // Nodes of an older program may be on already.
  WatchRingForNodesWithoutBells();
  users_.Open(chain);
  streams_.Open(chain);
}

// Runs before the node file lets the own record go, while the others'
// records can still be read.
void SharedFiles::RegisterNameBellKeeper(ShutdownChain& chain) {
  chain.Register(ShutdownHandler{
      .unit = "name bell",
      .style = ReportStyle::kNone,
      .before_report =
          [this](const PendingError&) {
            messages_.KeepNameBell(nodes_.NameHeldElsewhere(messages_.listening_name()));
          },
      .after_report = nullptr,
  });
}

void SharedFiles::WatchRingForNodesWithoutBells() {
  if (messages_.rings_bells()) {
    messages_.WatchRingToo(nodes_.AnyLiveNodeWithoutBells());
  }
}

void SharedFiles::RecheckNodesWithoutBells() {
  if (messages_.watches_ring_too()) {
    WatchRingForNodesWithoutBells();
  }
}

void SharedFiles::ClearGhosts() {
  for (const int n : nodes_.GhostsToClear()) {
    nodes_.ClearGhost(
        n, [this](int ghost, const NodeRecord& was) { return TellGhostGone(ghost, was); });
  }
}

// The lost connection names the claim in its text, so that of several
// clearers (one of which may have died after its post) one posts it; the
// record is asked under the ring's lock, so a clearer that wakes long after
// another blanked the ghost posts nothing.
bool SharedFiles::TellGhostGone(int n, const NodeRecord& was) {
  const auto still_due = [&] { return nodes_.StillClaims(n, was); };
  return messages_.PostOnce(GhostDeparture(n, was), still_due) != MessageFile::Once::kBusy;
}

}  // namespace nb

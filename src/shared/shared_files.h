// The files through which the nodes meet, opened in their start-up order:
// message file, node file (this node's first record), user file and index
// (the caller's record), stream file. And the bridge file, which only the
// bridges write: read when a list or a name asks for remote people.
#pragma once

#include "shared/bridge_file.h"
#include "shared/message_file.h"
#include "shared/node_file.h"
#include "shared/stream_file.h"
#include "shared/user_file.h"

namespace nb {

class SharedFiles {
 public:
  SharedFiles(Platform& platform, LocalWriter& local, Logs& logs, Settings& settings,
              const DropFile& drop);

  // Refuses a node number or ring settings that the files cannot hold
  // before any of them is touched (message and a normal end), then opens
  // the four units in order, each registering its shutdown handler.
  void Open(ShutdownChain& chain);

  // The periodic check's round (after NodeFile::StartRound): ghosts this
  // node meets are cleared, and each one's departure goes to its channel
  // as a lost connection's does, once whichever nodes meet it.
  void ClearGhosts();
  // Posts ghost n's lost connection unless it is in the ring already or
  // the record no longer holds that claim; false while the ring's lock
  // stays busy.
  bool TellGhostGone(int n, const NodeRecord& was);
  // The periodic check's round: while the ring is watched for nodes that
  // ring no bells, whether one is still on. Nothing otherwise: such a
  // node is found at the start, at its arrival and when its messages come
  // unannounced.
  void RecheckNodesWithoutBells();

  MessageFile& messages() { return messages_; }
  NodeFile& nodes() { return nodes_; }
  UserFile& users() { return users_; }
  StreamFile& streams() { return streams_; }
  BridgeFile& bridges() { return bridges_; }

 private:
  void WatchRingForNodesWithoutBells();
  void RegisterNameBellKeeper(ShutdownChain& chain);

  MessageFile messages_;
  NodeFile nodes_;
  UserFile users_;
  StreamFile streams_;
  BridgeFile bridges_;
};

}  // namespace nb

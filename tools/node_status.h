// Who is on which node, as the sysop's shell sees it: every record of the
// node file, with whether a running door holds it, and the clearing of a
// record that a door which died left behind.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/posix/posix_files.h"
#include "shared/bridge_file.h"
#include "shared/node_format.h"

namespace nb::sysop {

// The shared files of a BBS tree, found through its NATTERBY.CFG.
struct NodeTree {
  Settings settings;
  std::string msg_path;   // MSGPATH, from DIR when relative
  std::string node_path;  // NTRBNODE.DTA
  std::string ring_path;  // NTRBMSGS.DTA
  std::string bell_path;  // the bells' directory beside it
  std::string data_path;  // DATAPATH, where the nodes' spy sockets are
};

// A record that claims a caller is held by the door that runs it (live) or
// by nobody (a ghost: that door died), or cannot be judged from here: its
// door holds no lock (an older door), or holds it on another machine whose
// locks this one does not see.
enum class Holder { kNobody, kLive, kGhost, kUnjudged };

struct NodeStatus {
  int node = 0;
  NodeRecord record;
  Holder holder = Holder::kNobody;
  LockJudgement judgement = LockJudgement::kByLock;  // why kUnjudged
  long pid = 0;  // the live door's process, where the host tells it
};

// The host's files as the doors see them, with the NBDRIVE_X mappings of
// this shell's environment.
PosixFileSystem HostFiles();

// Reads DIR/NATTERBY.CFG; a relative MSGPATH or DATAPATH is taken from DIR.
bool FindNodeTree(const std::string& directory, NodeTree* tree, std::string* error);
bool ReadNodeStatus(const NodeTree& tree, std::vector<NodeStatus>* nodes, std::string* error);
// The IRC bridges that run in the tree, one a channel slot they hold
// (none when the tree has no bridge file).
std::vector<LiveBridge> ReadBridges(const NodeTree& tree);

// One line a node, under a heading; then the live bridges, if any, under
// a heading of their own.
std::string WhoText(const NodeTree& tree, const std::vector<NodeStatus>& nodes,
                    const std::vector<LiveBridge>& bridges = {});
// A JSON array of one object a node, then one a live bridge (those have a
// "bridge" key in place of "node").
std::string WhoJson(const NodeTree& tree, const std::vector<NodeStatus>& nodes,
                    const std::vector<LiveBridge>& bridges = {});

// Posts ghost n's lost connection to its channel (once, as the nodes do)
// and blanks its record; so too a record that cannot be judged, which the
// sysop says has gone. False, with the reason, for a live node, a blank
// record or a node out of range.
bool ClearNode(const NodeTree& tree, int n, std::string* message);

}  // namespace nb::sysop

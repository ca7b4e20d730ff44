// natterby-sysop spy: a node's local console on the sysop's terminal. The
// node's screen is drawn live, and the keys typed act as its keyboard
// (F2 breaks in, F5 and F6 take or give a minute, F10 ends the session);
// Ctrl-] detaches and leaves the node as it was. Without a node number, a
// live list of the nodes to choose from.
#pragma once

#include <string>

#include "tools/node_status.h"

namespace nb::sysop {

// The key that detaches a spy: Ctrl-], as in telnet.
inline constexpr unsigned char kDetachKey = 0x1D;

// Watches node n until the sysop detaches or its session ends. False, with
// the reason, when it cannot attach: no terminal, no such node, no door
// there, or a user the node does not let in.
bool SpyOnNode(const NodeTree& tree, int n, std::string* message);

// The live list; a node chosen there is watched. False, with the reason,
// when there is no terminal or no node file.
bool ChooseAndSpy(const NodeTree& tree, std::string* message);

}  // namespace nb::sysop

// natterby-bridge from start to end: reads the tree's NATTERBY.CFG, opens
// its log, claims the bridged channels' slots, then waits in one loop on
// the IRC link, the ring's changes and its timers, relaying both ways and
// reconnecting with a growing wait when the link goes, until SIGTERM or
// SIGINT, when it says goodbye to the server, releases its slots and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/net_link.h"
#include "platform/platform.h"

namespace nb::bridge {

// Opens a link to the target; nullptr with the reason when it cannot.
using LinkOpener =
    std::function<std::unique_ptr<NetLink>(const LinkTarget& target, std::string* why)>;

// The exit status: 0 after a requested stop, 1 when the bridge cannot run
// (no IRCSERV, a bad setting, a twin, a ring that cannot be opened), with
// the reason on stderr and, where it is open, in the log.
int RunBridge(Platform& platform, const std::string& directory, const LinkOpener& open_link);

}  // namespace nb::bridge

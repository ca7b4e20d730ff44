// What the sysop's shell posts to the message ring: the departure of a
// node whose door died, a sysop broadcast to every node, and the
// evacuation that ends every node, each as a node posts it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "shared/message_format.h"
#include "tools/node_status.h"

namespace nb::sysop {

// Appends the message under the ring's lock, as a door appends, and rings
// its bells. False, with the reason, when the ring is missing, of the
// wrong size, stays locked or cannot be written.
bool PostToRing(const NodeTree& tree, const MessageRecord& message, std::string* error);
// The same for a message that must be in the ring once (a ghost's lost
// connection): under the lock, nothing is appended when still_due says it
// is no longer wanted or the ring holds one of the same type, sender and
// text; true then too.
bool PostOnceToRing(const NodeTree& tree, const MessageRecord& message,
                    const std::function<bool()>& still_due, std::string* error);

// The text a broadcast may carry: what a caller could type, printable
// ASCII without "@" (which starts a colour code), not blank, and short
// enough for the message's text. False, with the reason, for anything else.
bool CheckBroadcastText(const std::string& text, std::string* error);

// Posts the broadcast. The message says how many nodes were live to see it.
bool Broadcast(const NodeTree& tree, const std::string& text, std::string* message);

// Posts the evacuation and waits up to `patience` for every live node to
// end. False, with the nodes still running, when some outlast it.
bool Evacuate(const NodeTree& tree, std::chrono::milliseconds patience, std::string* message);

}  // namespace nb::sysop

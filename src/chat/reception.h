// When a message of the ring concerns the caller of this node: the rows of
// each SessionState's table (a type, the conditions it is acted on under,
// its reaction in reactions.h) and the test of their conditions. Arriving
// messages follow them (incoming.h), and so do the last lines shown on
// entering a place (backlog.h), which hold no more and no less than the
// lines arriving there show.
#pragma once

#include <cstdint>
#include <span>

#include "shared/session_state.h"

namespace nb {

class IgnoreList;
class Reactions;
struct MessageRecord;
struct NodeRecord;

// The conditions of the tables' rows, tested against one message.
enum When : unsigned {
  kAlways = 0,
  kNotFromMe = 1 << 0,
  kToMe = 1 << 1,
  kNotToMe = 1 << 2,
  kSameChannel = 1 << 3,
  kNotIgnored = 1 << 4,
  kUndisturbed = 1 << 5,  // not while this caller's do-not-disturb is on
};

// A row of a state's table: the type, when it is acted on, what is done.
struct Reception {
  std::uint16_t type;
  unsigned when;
  void (Reactions::*act)(const MessageRecord&);
};

// The table of a state; types without a row are dropped. A message a row
// holds for must ring a bell this node listens to (message_bells.h).
std::span<const Reception> ReceptionsOf(SessionState state);
// The row of the type in the state's table; nullptr for none.
const Reception* ReceptionFor(SessionState state, std::uint16_t type);

// Whether every condition of `when` holds for the message at the node
// whose record is `own`.
bool Holds(unsigned when, const MessageRecord& message, const NodeRecord& own,
           const IgnoreList& ignores);

// Whether a node in the main channel or a room, in `own`'s channel, would
// have shown the message when it came.
bool ShownInChannel(const MessageRecord& message, const NodeRecord& own, const IgnoreList& ignores);

}  // namespace nb

// The node's mode, kept in its NodeRecord's `state` word and written to the
// node file on every change so that other nodes see it.
#pragma once

#include <cstdint>

namespace nb {

enum class SessionState : std::int16_t {
  Offline = 0,          // blank record: nobody of ours on the node
  InChannel = 1,        // ordinary chat in a channel
  ChoosingChannel = 2,  // the join menu at start-up
  Configuring = 3,      // the caller's configuration screen
  NewUserSetup = 4,     // first-visit profile entry
  SplitScreen = 5,      // the channel shows up to six live windows
  PrivateChat = 6,      // one-to-one live chat with one partner node
  SysopChat = 7,        // the local sysop has broken in
};

}  // namespace nb

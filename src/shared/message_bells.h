// Which nodes a message concerns, as the bells (platform/bells.h) a sender
// rings after the message is in the ring: a channel's bell for what its
// members see, the addressee's own bell for what only they see, and one
// bell for everybody. A node listens to the bells of its channel, its own
// node channel and its user name, and to everybody's; one that misses a
// ring still reads the message at its next periodic tick. A type's reach
// is its row in message_types.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message_format.h"
#include "shared/message_types.h"

namespace nb {

// The directory of the bells, under the message directory.
inline constexpr std::string_view kBellDirectory = "NTRBBELL";

inline constexpr std::string_view kEverybodysBell = "ALL";
// "C" and the channel number in decimal ("C0", "C251").
std::string ChannelBell(std::uint16_t channel);
// "U" and the name's bytes in hexadecimal, so that no name can make a path;
// empty for an empty name.
std::string NameBell(std::string_view user_name);

// The bells the message rings, at most two.
std::vector<std::string> BellsOf(const MessageRecord& message);

// Whether a node listening to the bells of `channel`, `own_node`'s node
// channel and `user_name` is concerned: whether the message rings one.
bool Concerns(const MessageRecord& message, std::uint16_t channel, int own_node,
              std::string_view user_name);

}  // namespace nb

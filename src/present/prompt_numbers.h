// The prompts (records of NTRBPRO.DAT) that more than one unit sends. A
// prompt only one unit sends is named beside its use.
#pragma once

#include <cstdint>

namespace nb::prompt {

inline constexpr std::uint16_t kNoSuchTarget = 97;   // no such user, node or place
inline constexpr std::uint16_t kWrapMark = 108;      // ends a line cut at the screen's width
inline constexpr std::uint16_t kEndedBySysop = 122;  // the sysop threw the caller out
inline constexpr std::uint16_t kWelcome = 125;       // on entering the main channel
inline constexpr std::uint16_t kBackInChat = 126;    // after the profile or a break-in
inline constexpr std::uint16_t kSteppedAway = 128;   // the others see the caller as away
inline constexpr std::uint16_t kEnteredRoom = 136;   // @SUB@ is the room
inline constexpr std::uint16_t kInMainChannel = 138;
inline constexpr std::uint16_t kActionColour = 180;  // actions, and the end of a name in one
inline constexpr std::uint16_t kSecretMark = 184;    // after a secret action

}  // namespace nb::prompt

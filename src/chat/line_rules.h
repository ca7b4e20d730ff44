// The rules a caller's line is held to before it goes out: whether anyone
// else is there to read it, the day's line allowance, and the channel's
// profanity filter. Said lines, actions and commands that post all ask
// them.
#pragma once

#include <string_view>

namespace nb {

class ChatContext;

// True when nobody else chats in this node's channel.
bool AllAlone(ChatContext& context);
// Takes one of the caller's lines left; true (with "MAXLINES" shown and
// the record written) when none is left for this one.
bool UseUpLine(ChatContext& context);
// True (with "PROFANIT" shown) when the channel filters profanity and the
// text holds some.
bool ProfanityRefused(ChatContext& context, std::string_view text);

}  // namespace nb

// What another caller said or acted out, as this caller's screen shows it:
// the speaker's name in its colour before a line or a whisper, an action's
// sentence in the action colour. Shown as a message arrives, and again in
// the last lines of a place on entering it.
#pragma once

namespace nb {

class ChatContext;
struct MessageRecord;

// Lines, wrapped lines, whispers and the four kinds of action; nothing for
// any other type.
bool IsSaidLine(const MessageRecord& message);
void ShowSaid(ChatContext& context, const MessageRecord& message);

}  // namespace nb

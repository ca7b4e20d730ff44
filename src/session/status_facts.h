// What the sysop's status lines say about this session, gathered from the
// own node record and the drop file, and the lines redrawn from them.
#pragma once

#include "session/status_lines.h"

namespace nb {

class ChatContext;

// The facts as they stand now (the time left counted to the record's end).
StatusFacts CurrentStatusFacts(ChatContext& context);

// Builds both lines and stores them, switching them on (start-up).
void SetStatusLines(ChatContext& context);
// Builds both lines from the current facts and draws them.
void UpdateStatusLines(ChatContext& context);

}  // namespace nb

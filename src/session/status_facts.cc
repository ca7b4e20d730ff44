/*
 * Turns the own node record and the drop file into the text of the sysop's two status lines.
 * Start-up goes through SetStatusLines, which stores them undrawn; later changes go through
 * UpdateStatusLines, which also draws and refreshes the console.
 */
#include "session/status_facts.h"

#include "chat/chat_context.h"
#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "platform/platform.h"
#include "shared/shared_files.h"
#include "util/calendar.h"

namespace nb {

StatusFacts CurrentStatusFacts(ChatContext& context) {
  const NodeRecord& own = context.own();
  const DropFile& drop = context.drop;
  StatusFacts f;
  f.realName = own.realName;
  f.userName = own.userName;
  f.location = drop.Line(door_sys::kLocation);
  f.speed = drop.Line(door_sys::kConnectSpeed);
  f.errorCorrecting = drop.errorCorrecting;
  f.phone = drop.Line(door_sys::kHomePhone);
  f.age = drop.age;
  f.node = drop.node;
  f.security = drop.Line(door_sys::kSecurity);
  f.isSysop = own.isSysop != 0;
  // Counted anew from endsAt on each call, so a moved end of session shows at the next update.
  f.timeLeft = TimeLeftText(own.endsAt, context.Now());
  return f;
}

void SetStatusLines(ChatContext& context) {
  const StatusFacts facts = CurrentStatusFacts(context);
  context.status.Set(BuildStatusLine(1, facts), BuildStatusLine(2, facts));
}

void UpdateStatusLines(ChatContext& context) {
  const StatusFacts facts = CurrentStatusFacts(context);
  context.status.Update(BuildStatusLine(1, facts), BuildStatusLine(2, facts));
  context.platform.console().Refresh();
}

}  // namespace nb

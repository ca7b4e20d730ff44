#include "session/status_facts.h"

#include "chat/session.h"
#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "platform/platform.h"
#include "shared/shared_files.h"
#include "util/calendar.h"

namespace nb {

StatusFacts CurrentStatusFacts(Session& session) {
  const NodeRecord& own = session.own();
  const DropFile& drop = session.drop;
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
  f.timeLeft = TimeLeftText(own.endsAt, session.Now());
  return f;
}

void SetStatusLines(Session& session) {
  const StatusFacts facts = CurrentStatusFacts(session);
  session.status.Set(BuildStatusLine(1, facts), BuildStatusLine(2, facts));
}

void UpdateStatusLines(Session& session) {
  const StatusFacts facts = CurrentStatusFacts(session);
  session.status.Update(BuildStatusLine(1, facts), BuildStatusLine(2, facts));
  session.platform.console().Refresh();
}

}  // namespace nb

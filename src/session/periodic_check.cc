#include "session/periodic_check.h"

#include "chat/session.h"
#include "session/status_facts.h"

namespace nb {

PeriodicCheck::PeriodicCheck(Session& session)
    : session_(session), last_key_tick_(session.Ticks()) {}

void PeriodicCheck::Run() {
  UpdateStatusLines(session_);
}

void PeriodicCheck::NoteKey() {
  last_key_tick_ = session_.Ticks();
  inactivity_warned_ = false;
}

}  // namespace nb

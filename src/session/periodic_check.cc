#include "session/periodic_check.h"

#include "chat/private_chat.h"
#include "chat/session.h"
#include "config/settings.h"
#include "present/split_screen.h"
#include "session/status_facts.h"
#include "shared/shared_files.h"

namespace nb {

PeriodicCheck::PeriodicCheck(Session& session, PrivateChat& private_chat, SplitScreen& split)
    : session_(session),
      private_chat_(private_chat),
      split_(split),
      last_key_tick_(session.Ticks()) {}

void PeriodicCheck::Run() {
  switch (session_.state()) {
    case SessionState::PrivateChat:
      CheckPartner();
      break;
    case SessionState::SplitScreen:
      split_.SplitScreenCheck();
      break;
    default:
      break;
  }
  UpdateStatusLines(session_);
}

// The chat is over when the partner's node no longer chats with this one.
void PeriodicCheck::CheckPartner() {
  const int partner = session_.own().chatPartner;
  NodeRecord record;
  if (partner >= 1 && partner <= session_.settings.nodeRecords) {
    session_.shared.nodes().ReadNode(partner, &record);
  }
  if (record.chatPartner != session_.own_node() ||
      record.session_state() != SessionState::PrivateChat) {
    private_chat_.EndPrivateChat();
  }
}

void PeriodicCheck::NoteKey() {
  last_key_tick_ = session_.Ticks();
  inactivity_warned_ = false;
}

}  // namespace nb

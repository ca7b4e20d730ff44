#include "session/periodic_check.h"

#include "chat/chat_units.h"
#include "chat/session.h"
#include "config/settings.h"
#include "log/logs.h"
#include "log/stop.h"
#include "session/status_facts.h"
#include "shared/shared_files.h"

namespace nb {
namespace {

constexpr std::uint16_t kAlarm = 123;
constexpr std::uint16_t kFiveMinutesLeft = 130;
constexpr std::uint16_t kTimeUp = 131;
constexpr int kInactivityCode = 253;

}  // namespace

PeriodicCheck::PeriodicCheck(Session& session, ChatUnits& chat)
    : session_(session), chat_(chat), last_key_tick_(session.Ticks()) {}

void PeriodicCheck::Run() {
  NodeFile& nodes = session_.shared.nodes();
  // Another node may have changed the own record (nothing of this node's
  // is lost: every change of its own is written at once).
  nodes.StartRound(&session_.own());
  // Nodes that died are cleared first, so that the checks below see them
  // gone.
  session_.shared.ClearGhosts();
  chat_.channels.EjectUninvited();
  switch (session_.state()) {
    case SessionState::InChannel:
      CheckChannel();
      break;
    case SessionState::PrivateChat:
      CheckPartner();
      break;
    case SessionState::SplitScreen:
      chat_.split.SplitScreenCheck();
      break;
    default:
      break;
  }
  CheckInactivity();
  CheckTime();
  const TimeStamp now = session_.Now();
  if (StampReached(chat_.requests.reset_at(), now)) {
    chat_.requests.ClearAll(now);
  }
  UpdateStatusLines(session_);
}

// A node channel past the node file, or whose owner has gone (or is a new
// caller on that node), is closed: its members go back to the main channel.
void PeriodicCheck::CheckChannel() {
  NodeRecord& own = session_.own();
  const int channel = own.channel;
  if (!IsNodeChannel(channel)) {
    return;
  }
  bool closed = channel > session_.settings.nodeRecords;
  if (!closed && channel != session_.own_node()) {
    NodeRecord owner;
    session_.shared.nodes().ReadNode(channel, &owner);
    // A new caller on that node does not inherit the members of the one
    // whose channel was joined.
    closed = owner.session_state() == SessionState::Offline ||
             !chat_.channels.StillTheOwnerJoined(owner);
  }
  if (closed) {
    own.channel = kMainChannel;
    session_.shared.nodes().WriteOwn();
    // The caller may be in the middle of a line.
    session_.input->InterruptInput();
    chat_.lists.ShowWhoIsHere();
    session_.input->RestoreInput();
  }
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
    chat_.private_chat.EndPrivateChat();
  }
}

void PeriodicCheck::CheckInactivity() {
  const std::uint32_t idle = IdleTicks();
  if (!inactivity_warned_ && idle >= kWarnAfterTicks) {
    session_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    session_.logs.LogActivity("Inactivity Warning.");
    inactivity_warned_ = true;
  }
  if (idle >= kStopAfterTicks) {
    session_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    session_.logs.LogActivity("Inactivity Timeout.");
    StopWithError(kInactivityCode);
  }
}

void PeriodicCheck::CheckTime() {
  const TimeStamp now = session_.Now();
  NodeRecord& own = session_.own();
  if (!time_warned_ && StampReached(own.warnAt, now)) {
    session_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    time_warned_ = true;
    if (session_.state() == SessionState::InChannel) {
      session_.input->InterruptInput();
      session_.SendPrompt(kFiveMinutesLeft);
      session_.input->RestoreInput();
    }
  }
  if (StampReached(own.endsAt, now)) {
    session_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    session_.terminal.SendLine("");
    session_.SendPrompt(kTimeUp);
    session_.Post(MsgTimeUp);
    session_.leaveRequested = true;
  }
}

std::uint32_t PeriodicCheck::IdleTicks() {
  const std::uint32_t now = session_.Ticks();
  // Past midnight the tick count starts again from 0.
  return now >= last_key_tick_ ? now - last_key_tick_ : now + kTicksPerDay - last_key_tick_;
}

void PeriodicCheck::NoteKey() {
  last_key_tick_ = session_.Ticks();
  inactivity_warned_ = false;
}

}  // namespace nb

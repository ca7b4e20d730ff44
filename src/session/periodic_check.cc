#include "session/periodic_check.h"

#include "chat/chat_context.h"
#include "chat/chat_units.h"
#include "config/settings.h"
#include "log/logs.h"
#include "log/stop.h"
#include "session/status_facts.h"
#include "shared/shared_files.h"
#include "util/calendar.h"

namespace nb {
namespace {

constexpr std::uint16_t kAlarm = 123;
constexpr std::uint16_t kFiveMinutesLeft = 130;
constexpr std::uint16_t kTimeUp = 131;
constexpr int kInactivityCode = 253;

}  // namespace

PeriodicCheck::PeriodicCheck(ChatContext& context, ChatUnits& chat)
    : context_(context), chat_(chat), last_key_tick_(context.Ticks()) {}

void PeriodicCheck::Run() {
  // A writer that rang no bell (one that died between its append and the
  // ring, or an older program) is heard here, and bells that went are
  // made again.
  context_.shared.messages().LookAgain();
  context_.shared.messages().ListenAgainToGoneBells();
  NodeFile& nodes = context_.shared.nodes();
  // Another node may have changed the own record (nothing of this node's
  // is lost: every change of its own is written at once).
  nodes.StartRound(&context_.own());
  // Nodes that died are cleared first, so that the checks below see them
  // gone.
  context_.shared.ClearGhosts();
  context_.shared.RecheckNodesWithoutBells();
  chat_.channels.EjectUninvited();
  switch (context_.state()) {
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
  const TimeStamp now = context_.Now();
  if (StampReached(chat_.requests.reset_at(), now)) {
    chat_.requests.ClearAll(now);
  }
  UpdateStatusLines(context_);
}

// A node channel past the node file, or whose owner has gone (or is a new
// caller on that node), is closed: its members go back to the main channel.
void PeriodicCheck::CheckChannel() {
  NodeRecord& own = context_.own();
  const int channel = own.channel;
  if (!IsNodeChannel(channel)) {
    return;
  }
  bool closed = channel > context_.settings.nodeRecords;
  if (!closed && channel != context_.own_node()) {
    NodeRecord owner;
    context_.shared.nodes().ReadNode(channel, &owner);
    // A new caller on that node does not inherit the members of the one
    // whose channel was joined.
    closed = owner.session_state() == SessionState::Offline ||
             !chat_.channels.StillTheOwnerJoined(owner);
  }
  if (closed) {
    own.channel = kMainChannel;
    context_.shared.nodes().WriteOwn();
    // The caller may be in the middle of a line.
    context_.input->InterruptInput();
    chat_.channels.ShowPlaceEntered();
    context_.input->RestoreInput();
  }
}

// The chat is over when the partner's node no longer chats with this one.
void PeriodicCheck::CheckPartner() {
  const int partner = context_.own().chatPartner;
  NodeRecord record;
  if (partner >= 1 && partner <= context_.settings.nodeRecords) {
    context_.shared.nodes().ReadNode(partner, &record);
  }
  if (record.chatPartner != context_.own_node() ||
      record.session_state() != SessionState::PrivateChat) {
    chat_.private_chat.EndPrivateChat();
  }
}

void PeriodicCheck::CheckInactivity() {
  const std::uint32_t idle = IdleTicks();
  if (!inactivity_warned_ && idle >= kWarnAfterTicks) {
    context_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    context_.logs.LogActivity("Inactivity Warning.");
    inactivity_warned_ = true;
  }
  if (idle >= kStopAfterTicks) {
    context_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    context_.logs.LogActivity("Inactivity Timeout.");
    context_.end_reason = "the caller was idle too long";
    StopWithError(kInactivityCode);
  }
}

void PeriodicCheck::CheckTime() {
  const TimeStamp now = context_.Now();
  NodeRecord& own = context_.own();
  if (!time_warned_ && StampReached(own.warnAt, now)) {
    context_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    time_warned_ = true;
    if (context_.state() == SessionState::InChannel) {
      context_.input->InterruptInput();
      context_.SendPrompt(kFiveMinutesLeft);
      context_.input->RestoreInput();
    }
  }
  if (StampReached(own.endsAt, now)) {
    context_.SendPrompt(kAlarm, {}, LineEnd::kNone);
    context_.terminal.SendLine("");
    context_.SendPrompt(kTimeUp);
    context_.Post(MsgTimeUp);
    context_.leave_requested = true;
    context_.end_reason = "the caller's time was up";
  }
}

std::uint32_t PeriodicCheck::IdleTicks() {
  return TicksSince(last_key_tick_, context_.Ticks());
}

void PeriodicCheck::NoteKey() {
  last_key_tick_ = context_.Ticks();
  inactivity_warned_ = false;
}

}  // namespace nb

#include "tools/notices.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/dos_error.h"
#include "platform/posix/posix_bells.h"
#include "platform/posix/posix_files.h"
#include "shared/message_bells.h"
#include "shared/message_file.h"
#include "util/text.h"

namespace nb::sysop {
namespace {

// How long a post waits for a door that is appending to the ring.
constexpr int kAppendLockAttempts = 50;
// Fifty attempts with this pause after each make a post give up after about 5 seconds.
constexpr std::chrono::milliseconds kAppendLockPause{100};
// How often evac looks whether the nodes have ended.
constexpr std::chrono::milliseconds kEvacuationLook{100};

// The name a broadcast from the shell goes out under; receivers show only
// its text.
constexpr const char* kShellSender = "SYSOP";

// The nodes whose records are held so: by a running door, or a ghost's.
std::vector<int> NodesHeld(const std::vector<NodeStatus>& nodes, Holder holder) {
  std::vector<int> held;
  for (const NodeStatus& status : nodes) {
    if (status.holder == holder) {
      held.push_back(status.node);
    }
  }
  return held;
}

// Nodes 2 and 5 give "2, 5"; an empty list gives an empty string.
std::string NodeList(const std::vector<int>& nodes) {
  std::string text;
  for (const int node : nodes) {
    text += (text.empty() ? "" : ", ") + std::to_string(node);
  }
  return text;
}

}  // namespace

bool PostToRing(const NodeTree& tree, const MessageRecord& message, std::string* error) {
  return PostOnceToRing(tree, message, nullptr, error);
}

bool PostOnceToRing(const NodeTree& tree, const MessageRecord& message,
                    const std::function<bool()>& still_due, std::string* error) {
  PosixFileSystem files = HostFiles();
  std::unique_ptr<RandomFile> ring;
  std::uint64_t size = 0;
  const MessageRing layout{tree.settings.msgRecords};
  if (!files.IsRegularFile(tree.ring_path) ||
      files.OpenShared(tree.ring_path, false, &ring) != dos::kOk || ring->Size(&size) != dos::kOk ||
      size != static_cast<std::uint64_t>(layout.records) * kMessageRecordSize) {
    *error = files.HostPath(tree.ring_path) + " is missing or not MSGREC records long";
    return false;
  }
  int code = dos::kLockViolation;
  for (int attempt = 0; attempt < kAppendLockAttempts && code == dos::kLockViolation; ++attempt) {
    code = ring->TryLock(kAppendLockOffset, kAppendLockLength);
    if (code == dos::kLockViolation) {
      std::this_thread::sleep_for(kAppendLockPause);
    }
  }
  if (code != dos::kOk) {
    *error = "the message file stayed locked";
    return false;
  }
  bool there = false;
  if (still_due) {
    if (!still_due()) {
      (void)ring->Unlock(kAppendLockOffset, kAppendLockLength);
      return true;
    }
    code = RingHolds(*ring, layout, message, &there);
  }
  if (code == dos::kOk && !there) {
    code = AppendToRing(*ring, layout, message);
  }
  (void)ring->Unlock(kAppendLockOffset, kAppendLockLength);
  if (code != dos::kOk) {
    *error = "the message file could not be read or written (code " + std::to_string(code) + ")";
    return false;
  }
  if (there) {
    return true;
  }
  // Those concerned hear it at once; without bells, at their tick.
  std::string why;
  if (auto bells = PosixBells::Open(files.HostPath(tree.bell_path), nullptr, &why)) {
    for (const std::string& bell : BellsOf(message)) {
      bells->Ring(bell);
    }
  }
  return true;
}

bool CheckBroadcastText(const std::string& text, std::string* error) {
  if (TrimLeft(text).empty()) {
    *error = "the broadcast text is empty";
    return false;
  }
  if (text.size() > kMessageTextChars) {
    *error = "the broadcast text is " + std::to_string(text.size()) + " characters long; at most " +
             std::to_string(kMessageTextChars) + " go out";
    return false;
  }
  for (const char c : text) {
    // The shell's text is UTF-8, whose bytes above 127 are no CP437 signs.
    if (!IsPlainChar(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 126) {
      *error =
          "the broadcast text may hold only printable ASCII characters, and no \"@\" (it starts a "
          "colour code)";
      return false;
    }
  }
  return true;
}

bool Broadcast(const NodeTree& tree, const std::string& text, std::string* message) {
  if (!CheckBroadcastText(text, message)) {
    return false;
  }
  std::vector<NodeStatus> nodes;
  if (!ReadNodeStatus(tree, &nodes, message)) {
    return false;
  }
  MessageRecord broadcast;
  broadcast.type = MsgBroadcast;
  broadcast.fromName = kShellSender;
  broadcast.text = text;
  if (!PostToRing(tree, broadcast, message)) {
    *message = "the broadcast could not be posted: " + *message;
    return false;
  }
  // Taken from the states read before the post, so a door that started since is not named.
  const std::vector<int> live = NodesHeld(nodes, Holder::kLive);
  *message = live.empty() ? "broadcast posted; no node is live to see it"
                          : "broadcast posted to live nodes " + NodeList(live);
  return true;
}

bool Evacuate(const NodeTree& tree, std::chrono::milliseconds patience, std::string* message) {
  std::vector<NodeStatus> nodes;
  if (!ReadNodeStatus(tree, &nodes, message)) {
    return false;
  }
  MessageRecord evacuation;
  evacuation.type = MsgEvacuate;
  if (!PostToRing(tree, evacuation, message)) {
    *message = "the evacuation could not be posted: " + *message;
    return false;
  }
  const std::vector<int> were_live = NodesHeld(nodes, Holder::kLive);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<int> live = were_live;
  while (!live.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kEvacuationLook);
    if (!ReadNodeStatus(tree, &nodes, message)) {
      return false;
    }
    live = NodesHeld(nodes, Holder::kLive);
  }
  if (!live.empty()) {
    *message = "evacuation posted, but nodes " + NodeList(live) + " still run after " +
               std::to_string(patience.count() / 1000) + " seconds";
    return false;
  }
  *message = were_live.empty() ? "evacuation posted; no node was live"
                               : "evacuation posted; nodes " + NodeList(were_live) + " have ended";
  if (const std::vector<int> ghosts = NodesHeld(nodes, Holder::kGhost); !ghosts.empty()) {
    *message += "; the doors of nodes " + NodeList(ghosts) +
                " had died before (natterby-sysop clear N blanks each)";
  }
  if (const std::vector<int> unjudged = NodesHeld(nodes, Holder::kUnjudged); !unjudged.empty()) {
    *message += "; whether nodes " + NodeList(unjudged) +
                " (older doors, or another machine's) have ended cannot be told here";
  }
  return true;
}

}  // namespace nb::sysop

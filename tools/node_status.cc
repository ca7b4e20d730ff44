#include "tools/node_status.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/posix/machine_id.h"
#include "platform/posix/posix_files.h"
#include "shared/message_bells.h"
#include "shared/node_file.h"
#include "tools/notices.h"
#include "util/text.h"

namespace nb::sysop {
namespace {

// "MSGS" is relative; "/bbs", "\BBS" and "C:MSGS" are not. An empty path is not relative either,
// so FindNodeTree does not put the directory before it.
bool IsRelative(const std::string& path) {
  const bool drive = path.size() >= 2 && path[1] == ':';
  return !path.empty() && path[0] != '/' && path[0] != '\\' && !drive;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) {
    return name;
  }
  // Either slash counts as a separator already there: "C:\BBS\" gets none added, "/bbs" gets a
  // "/".
  const char last = directory.back();
  return directory + (last == '/' || last == '\\' ? "" : "/") + name;
}

// The sysop's terminal speaks UTF-8: the records' CP437 letters go out as
// their glyphs, a text padded to `width` characters (a glyph each).
std::string ShownText(const std::string& cp437, std::size_t width = 0) {
  return Cp437ToUtf8(cp437) + std::string(width > cp437.size() ? width - cp437.size() : 0, ' ');
}

std::string StateText(const NodeRecord& record) {
  switch (record.session_state()) {
    case SessionState::Offline:
      return "offline";
    case SessionState::InChannel:
      return "in channel";
    case SessionState::ChoosingChannel:
      return "choosing a channel";
    case SessionState::Configuring:
      return "editing the profile";
    case SessionState::NewUserSetup:
      return "first visit";
    case SessionState::SplitScreen:
      return "split screen";
    case SessionState::PrivateChat:
      return "private chat with node " + std::to_string(record.chatPartner);
    case SessionState::SysopChat:
      return "chat with the sysop";
  }
  // Reached by a state value that none of the cases names.
  return "offline";
}

std::string WhereText(const NodeTree& tree, int channel) {
  if (channel == kMainChannel) {
    return "main channel";
  }
  if (IsNodeChannel(channel)) {
    return "node " + std::to_string(channel) + "'s channel";
  }
  // The range test has to come before the lookup, because the room's index is its distance from
  // the first room channel.
  if (channel >= kFirstRoomChannel && channel <= kLastRoomChannel) {
    return CleanText(
        tree.settings.rooms[static_cast<std::size_t>(channel - kFirstRoomChannel)].title);
  }
  return "channel " + std::to_string(channel);
}

// Day numbers count from 1 January 1900.
std::string SinceText(const TimeStamp& stamp) {
  using namespace std::chrono;
  // Day 0 is 1900-01-01 and day 36524 is 2000-01-01.
  const year_month_day day{sys_days{year{1900} / January / 1} + days{stamp.day}};
  // The remainder keeps the hour below 24 whatever the record holds; 3661 seconds print as
  // 01:01:01.
  const std::uint32_t seconds = stamp.seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

const char* HolderText(const NodeStatus& status) {
  switch (status.holder) {
    case Holder::kLive:
      return "live";
    case Holder::kGhost:
      return "ghost";
    case Holder::kUnjudged:
      return status.judgement == LockJudgement::kOlderWriter ? "older" : "other";
    case Holder::kNobody:
      break;
  }
  return "";
}

std::string NodesJudged(const std::vector<NodeStatus>& nodes, LockJudgement judgement) {
  std::string list;
  for (const NodeStatus& status : nodes) {
    if (status.holder == Holder::kUnjudged && status.judgement == judgement) {
      list += (list.empty() ? "" : ", ") + std::to_string(status.node);
    }
  }
  return list;
}

// Why the records marked "older" and "other" are neither live nor ghosts,
// in lines that fit 80 columns as the list does.
std::string UnjudgedNotes(const std::vector<NodeStatus>& nodes) {
  std::string notes;
  if (const std::string older = NodesJudged(nodes, LockJudgement::kOlderWriter); !older.empty()) {
    notes += "older: node " + older +
             " was written by a door that holds no lock on it (an older door,\n"
             "  or one whose lock a stopped clearer kept or the file system refused):\n"
             "  whether it still runs cannot be told.\n";
  }
  if (const std::string other = NodesJudged(nodes, LockJudgement::kOtherMachine); !other.empty()) {
    notes += "other: node " + other +
             " runs on another machine, whose locks this one does not see\n"
             "  (NETLOCKS in NATTERBY.CFG says every machine sees them): whether it\n"
             "  still runs cannot be told.\n";
  }
  if (!notes.empty()) {
    notes += "natterby-sysop clear N blanks such a record once its door has gone.\n";
  }
  return notes;
}

// A row of the who list without its trailing blanks, ended.
std::string TrimmedRow(const std::string& row) {
  return row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool OpenNodeFile(PosixFileSystem& files, const NodeTree& tree, std::unique_ptr<RandomFile>* file,
                  std::string* error) {
  if (!files.IsRegularFile(tree.node_path)) {
    *error = "no node file at " + files.HostPath(tree.node_path) + ": no door has run yet";
    return false;
  }
  if (const int code = files.OpenShared(tree.node_path, false, file); code != dos::kOk) {
    *error =
        "cannot open " + files.HostPath(tree.node_path) + " (code " + std::to_string(code) + ")";
    return false;
  }
  std::uint64_t size = 0;
  // The size must match NODEREC exactly. Otherwise the record offsets worked out from the settings
  // could miss the end of the file or leave records unseen.
  const std::uint64_t expected =
      static_cast<std::uint64_t>(tree.settings.nodeRecords) * kNodeRecordSize;
  if ((*file)->Size(&size) != dos::kOk || size != expected) {
    *error = files.HostPath(tree.node_path) + " is " + std::to_string(size) +
             " bytes where NODEREC " + std::to_string(tree.settings.nodeRecords) + " makes " +
             std::to_string(expected);
    return false;
  }
  return true;
}

bool ReadRecord(RandomFile& file, int n, NodeRecord* record) {
  NodeBytes bytes;
  if (file.ReadAt(NodeRecordOffset(n), bytes.data(), bytes.size()) != dos::kOk) {
    return false;
  }
  *record = DecodeNodeRecord(bytes);
  return true;
}

bool StillClaims(RandomFile& file, int n, const NodeRecord& claim) {
  NodeRecord stored;
  return ReadRecord(file, n, &stored) && HoldsClaim(stored, claim);
}

// Named by the claim, as a door posts it: a door that posted it already
// and died before its blank is not told twice.
bool PostDeparture(const NodeTree& tree, RandomFile& file, int n, const NodeRecord& was,
                   std::string* error) {
  const auto still_due = [&] { return StillClaims(file, n, was); };
  if (!PostOnceToRing(tree, GhostDeparture(n, was), still_due, error)) {
    *error = "the departure could not be posted: " + *error;
    return false;
  }
  return true;
}

// A running node holds the rest of its record's lock too.
bool RunnerHolds(RandomFile& file, int n) {
  bool held = true;
  (void)file.LockedElsewhere(NodeRunnerOffset(n), kNodeRunnerLength, &held);
  return held;
}

// Why the clearer's byte of node n's lock was not had.
std::string LockRefusal(RandomFile& file, int n, int code) {
  const std::string node = "node " + std::to_string(n);
  if (code == dos::kLockViolation && !RunnerHolds(file, n)) {
    return node + " is being cleared by a door just now: try again";
  }
  if (code == dos::kLockViolation) {
    std::vector<RandomFile::LockHolder> holders;
    (void)file.LockHolders(&holders);
    const long pid = NodeHolderProcess(holders, n);
    return node + " is live" +
           (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
           ": a running door is not cleared";
  }
  return "cannot lock " + node + "'s record (code " + std::to_string(code) + ")";
}

// The claim node n's record holds, read under the clearer's byte of its
// lock, which a live node's lock refuses.
bool ReadClaim(const NodeTree& tree, PosixFileSystem& files, RandomFile& file, int n,
               NodeRecord* claim, std::string* message) {
  if (const int code = file.TryLock(NodeClearerOffset(n), kNodeClearerLength); code != dos::kOk) {
    *message = LockRefusal(file, n, code);
    return false;
  }
  const bool read = ReadRecord(file, n, claim);
  (void)file.Unlock(NodeClearerOffset(n), kNodeClearerLength);
  if (!read) {
    *message = "cannot read " + files.HostPath(tree.node_path);
  }
  return read;
}

}  // namespace

PosixFileSystem HostFiles() {
  return PosixFileSystem([](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An unset variable becomes an empty string, because a std::string must not be built from a
    // null pointer.
    return value != nullptr ? std::string(value) : std::string();
  });
}

bool FindNodeTree(const std::string& directory, NodeTree* tree, std::string* error) {
  PosixFileSystem files = HostFiles();
  const std::string config = JoinPath(directory, "NATTERBY.CFG");
  std::vector<std::string> lines;
  if (!files.IsRegularFile(config) || files.ReadLines(config, &lines) != dos::kOk) {
    *error = "no NATTERBY.CFG in " + directory + " (name the BBS tree's directory)";
    return false;
  }
  tree->settings = ParseConfiguration(lines, 0);
  std::string msg_path = tree->settings.msgPath;
  if (IsRelative(msg_path)) {
    msg_path = JoinPath(directory, msg_path);
  }
  tree->msg_path = msg_path;
  tree->node_path = JoinPath(msg_path, "NTRBNODE.DTA");
  tree->ring_path = JoinPath(msg_path, "NTRBMSGS.DTA");
  tree->bell_path = JoinPath(msg_path, std::string(kBellDirectory));
  tree->data_path = tree->settings.dataPath;
  if (IsRelative(tree->data_path)) {
    tree->data_path = JoinPath(directory, tree->data_path);
  }
  if (tree->settings.nodeRecords < 1 || tree->settings.nodeRecords > 255) {
    *error = "NODEREC " + std::to_string(tree->settings.nodeRecords) + " is out of range";
    return false;
  }
  return true;
}

bool ReadNodeStatus(const NodeTree& tree, std::vector<NodeStatus>* nodes, std::string* error) {
  PosixFileSystem files = HostFiles();
  std::unique_ptr<RandomFile> file;
  if (!OpenNodeFile(files, tree, &file, error)) {
    return false;
  }
  nodes->clear();
  const std::uint64_t machine = HostMachineId();
  std::vector<RandomFile::LockHolder> holders;
  (void)file->LockHolders(&holders);
  for (int n = 1; n <= tree.settings.nodeRecords; ++n) {
    NodeStatus status;
    status.node = n;
    if (!ReadRecord(*file, n, &status.record)) {
      *error = "cannot read " + files.HostPath(tree.node_path);
      return false;
    }
    if (status.record.session_state() != SessionState::Offline) {
      status.judgement = JudgementOf(status.record, machine, tree.settings.locksShared);
      // A door clearing the ghost holds only the record's first byte, for a
      // moment or as long as that door is stopped.
      const bool held = RunnerHolds(*file, n);
      if (status.judgement != LockJudgement::kByLock) {
        status.holder = Holder::kUnjudged;
      } else {
        status.holder = held ? Holder::kLive : Holder::kGhost;
      }
      if (held) {
        status.pid = NodeHolderProcess(holders, n);
      }
    }
    nodes->push_back(status);
  }
  return true;
}

// Two lines a claimed node, so that a row fits 80 columns with every field
// at full length: the state (26 at most) and the handle (25) on the first,
// where (a room's title, 30) and since on the second. The held column is
// five wide, for a short mark.
namespace {

// The bridge file is only read here: the clock is for a writer's waits.
class ToolClock : public Clock {
 public:
  DateTime Now() override { return DateTime{}; }
  void PauseMs(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

std::string SlotName(int slot) {
  return slot == 0 ? std::string("main") : "room " + std::to_string(slot);
}

// Two lines a bridge, as a node's: slot, link, how many it relays and the
// IRC channel (34 at most) on the first; where and the tag on the second.
std::string BridgesText(const NodeTree& tree, const std::vector<LiveBridge>& bridges) {
  if (bridges.empty()) {
    return {};
  }
  std::string text =
      "\nBridge  Link  Relays  IRC channel\n"
      "        Where                           Tag\n";
  for (const LiveBridge& bridge : bridges) {
    char line[256];
    std::snprintf(line, sizeof line, "%-6s  %-4s  %6u  %s", SlotName(bridge.slot).c_str(),
                  bridge.record.linkUp ? "up" : "down", bridge.record.relayed,
                  ShownText(bridge.record.ircChannel).c_str());
    text += TrimmedRow(line);
    std::snprintf(line, sizeof line, "        %s  %s",
                  ShownText(WhereText(tree, bridge.record.channel), 30).c_str(),
                  ShownText(bridge.record.tag).c_str());
    text += TrimmedRow(line);
  }
  return text;
}

std::string BridgeJson(const NodeTree& tree, const LiveBridge& bridge) {
  const BridgeSlot& record = bridge.record;
  return "  {\"bridge\": " + JsonString(SlotName(bridge.slot)) +
         ", \"channel\": " + std::to_string(record.channel) +
         ", \"where\": " + JsonString(ShownText(WhereText(tree, record.channel))) +
         ", \"irc_channel\": " + JsonString(ShownText(record.ircChannel)) +
         ", \"tag\": " + JsonString(ShownText(record.tag)) +
         ", \"link\": " + JsonString(record.linkUp ? "up" : "down") +
         ", \"relays\": " + std::to_string(record.relayed) +
         ", \"pid\": " + (bridge.pid > 0 ? std::to_string(bridge.pid) : "null") + "}";
}

}  // namespace

std::vector<LiveBridge> ReadBridges(const NodeTree& tree) {
  PosixFileSystem files = HostFiles();
  ToolClock clock;
  Settings settings = tree.settings;
  settings.msgPath = tree.msg_path;
  BridgeFile bridges(files, clock, HostMachineId(), settings);
  return bridges.LiveBridges();
}

std::string WhoText(const NodeTree& tree, const std::vector<NodeStatus>& nodes,
                    const std::vector<LiveBridge>& bridges) {
  std::string text =
      "Node  Held   State                      Handle\n"
      "             Where                           Since\n";
  for (const NodeStatus& status : nodes) {
    char line[256];
    const NodeRecord& record = status.record;
    std::snprintf(line, sizeof line, "%4d  %-5s  %-25s  %s", status.node, HolderText(status),
                  StateText(record).c_str(), ShownText(record.userName).c_str());
    text += TrimmedRow(line);
    if (status.holder != Holder::kNobody) {
      std::snprintf(line, sizeof line, "             %s  %s",
                    ShownText(WhereText(tree, record.channel), 30).c_str(),
                    SinceText(record.enteredAt).c_str());
      text += TrimmedRow(line);
    }
  }
  return text + UnjudgedNotes(nodes) + BridgesText(tree, bridges);
}

std::string WhoJson(const NodeTree& tree, const std::vector<NodeStatus>& nodes,
                    const std::vector<LiveBridge>& bridges) {
  std::string json = "[\n";
  const std::size_t rows = nodes.size() + bridges.size();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeStatus& status = nodes[i];
    const NodeRecord& record = status.record;
    const bool claimed = status.holder != Holder::kNobody;
    json += "  {\"node\": " + std::to_string(status.node) +
            ", \"state\": " + JsonString(StateText(record)) +
            ", \"held\": " + (claimed ? JsonString(HolderText(status)) : "null") +
            ", \"handle\": " + JsonString(ShownText(record.userName)) +
            ", \"channel\": " + (claimed ? std::to_string(record.channel) : "null") +
            ", \"where\": " +
            (claimed ? JsonString(ShownText(WhereText(tree, record.channel))) : "null") +
            ", \"since\": " + (claimed ? JsonString(SinceText(record.enteredAt)) : "null") +
            ", \"pid\": " + (status.pid > 0 ? std::to_string(status.pid) : "null") + "}" +
            (i + 1 < rows ? ",\n" : "\n");
  }
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    json += BridgeJson(tree, bridges[i]) + (nodes.size() + i + 1 < rows ? ",\n" : "\n");
  }
  return json + "]\n";
}

bool ClearNode(const NodeTree& tree, int n, std::string* message) {
  if (n < 1 || n > tree.settings.nodeRecords) {
    *message = "node " + std::to_string(n) + " is not in the node file (NODEREC " +
               std::to_string(tree.settings.nodeRecords) + ")";
    return false;
  }
  PosixFileSystem files = HostFiles();
  std::unique_ptr<RandomFile> file;
  if (!OpenNodeFile(files, tree, &file, message)) {
    return false;
  }
  const std::string node = "node " + std::to_string(n);
  NodeRecord was;
  if (!ReadClaim(tree, files, *file, n, &was, message)) {
    return false;
  }
  if (was.session_state() == SessionState::Offline) {
    *message = node + " is not in use: nothing to clear";
    return false;
  }
  const auto tell = [&] { return PostDeparture(tree, *file, n, was, message); };
  const ClaimCleared cleared = ClearClaim(*file, n, was, tell);
  const std::string posted_but = ShownText(was.userName) + "'s lost connection is posted, but ";
  switch (cleared.step) {
    case ClaimCleared::Step::kUntold:
      *message = node + " is not cleared: " + *message;
      return false;
    case ClaimCleared::Step::kLocked:
      *message = posted_but + LockRefusal(*file, n, cleared.code);
      return false;
    case ClaimCleared::Step::kUnwritten:
      *message = posted_but + files.HostPath(tree.node_path) + " cannot be written";
      return false;
    // A record that is gone or cannot be read again is left as it stands:
    // another door may have blanked it meanwhile, and a new one may run
    // there.
    case ClaimCleared::Step::kClaimGone:
    case ClaimCleared::Step::kUnread:
    case ClaimCleared::Step::kBlanked:
      break;
  }
  *message = node + " cleared: " + ShownText(was.userName) + " has lost the connection";
  return true;
}

}  // namespace nb::sysop

#include "shared/node_file.h"

#include <algorithm>

#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "platform/dos_error.h"
#include "shared/record_bytes.h"
#include "shared/shared_file.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr int kSecondsOfWarning = 300;
// A node clearing this node's record as a ghost holds its lock for a
// moment; a start waits that long before it takes the node for taken.
constexpr int kClaimAttempts = 10;
constexpr int kClaimPauseMs = 100;
// The records the ghost scan reads at once.
constexpr int kScanChunk = 8;

// The clearer's byte is held: the read and, while the claim stands, the
// blank.
ClaimCleared BlankWhileClaimed(RandomFile& file, int n, const NodeRecord& claim) {
  using Step = ClaimCleared::Step;
  NodeBytes stored;
  if (const int code = file.ReadAt(NodeRecordOffset(n), stored.data(), stored.size());
      code != dos::kOk) {
    return {Step::kUnread, code};
  }
  if (!HoldsClaim(DecodeNodeRecord(stored), claim)) {
    return {Step::kClaimGone};
  }
  const NodeBytes blank{};
  if (const int code = file.WriteAt(NodeRecordOffset(n), blank.data(), blank.size());
      code != dos::kOk) {
    return {Step::kUnwritten, code};
  }
  return {Step::kBlanked};
}

}  // namespace

ClaimCleared ClearClaim(RandomFile& file, int n, const NodeRecord& claim,
                        const std::function<bool()>& tell) {
  if (!tell()) {
    return {ClaimCleared::Step::kUntold};
  }
  if (const int code = file.TryLock(NodeClearerOffset(n), kNodeClearerLength); code != dos::kOk) {
    return {ClaimCleared::Step::kLocked, code};
  }
  ClaimCleared cleared = BlankWhileClaimed(file, n, claim);
  const int unlocked = file.Unlock(NodeClearerOffset(n), kNodeClearerLength);
  if (cleared.step == ClaimCleared::Step::kBlanked) {
    cleared.code = unlocked;
  }
  return cleared;
}

NodeFile::NodeFile(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings,
                   const DropFile& drop)
    : platform_(platform),
      local_(local),
      logs_(logs),
      settings_(settings),
      drop_(drop),
      node_count_(settings.nodeRecords),
      own_node_(drop.node),
      path_(WithBackslash(settings.msgPath) + "NTRBNODE.DTA"),
      machine_(platform.MachineId()) {}

bool NodeFile::CheckNodeNumber() {
  if (own_node_ >= 1 && own_node_ <= node_count_ && own_node_ <= kHighestNodeNumber) {
    return true;
  }
  const int highest = std::min(node_count_, kHighestNodeNumber);
  std::string text = "Node " + NumberText(own_node_) + " has no record in " +
                     platform_.files().HostPath(path_) + ": ";
  if (own_node_ > kHighestNodeNumber && own_node_ <= node_count_) {
    text += "the chat serves nodes 1 to " + NumberText(kHighestNodeNumber) + ".";
  } else if (highest >= 1) {
    text += "nodes 1 to " + NumberText(highest) + " are set up (NODEREC " +
            NumberText(node_count_) + ").";
  } else {
    text += "NODEREC is " + NumberText(node_count_) + ".";
  }
  local_.WriteReport(text);
  logs_.LogError(text);
  return false;
}

void NodeFile::Open(ShutdownChain& chain) {
  // Checked before anything is registered or written: writing record n - 1
  // of a node without a record would corrupt the file or another node.
  if (!CheckNodeNumber()) {
    StopNormally();
  }
  chain.Register(ShutdownHandler{
      .unit = "node file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = [this](const PendingError& error) { Release(error); },
      .after_report = nullptr,
  });
  own_ = NodeRecord{};
  file_.reset();
  const NodeBytes blank{};
  file_ = OpenFixedSizeFile(
      platform_, local_, logs_,
      FixedSizeFile{
          .path = path_,
          .size = static_cast<std::uint64_t>(node_count_) * kNodeRecordSize,
          .corrupt_text = "Corrupted Node Data File Detected...Attempt #",
          .log = CorruptionLog::kActivity,
          .fill =
              [&](RandomFile& file) {
                WriteRepeated(
                    file, 0,
                    std::string_view(reinterpret_cast<const char*>(blank.data()), blank.size()),
                    static_cast<std::uint64_t>(node_count_));
              },
      });
  ClaimOwnRecord();
  TellReplacedGhost();
  FillStartingRecord();
  WriteOwn();
  OpenNodeInfo();
}

// The lock goes before the first write, so no reader ever sees this
// node's claim unheld, and it is what refuses a second process. A clearer
// holds it only for a read and a write, but may be stopped in between:
// this node then runs without it (its record says so, and so is never
// taken for a ghost) and takes it once it is let go.
void NodeFile::ClaimOwnRecord() {
  liveness_.assign(static_cast<std::size_t>(node_count_) + 1, Liveness{});
  told_.assign(static_cast<std::size_t>(node_count_) + 1, std::nullopt);
  for (int attempt = 1;; ++attempt) {
    const int code = file_->TryLock(RecordOffset(own_node_), kNodeRecordSize);
    if (code == dos::kOk) {
      claim_ = Claim::kHeld;
      return;
    }
    if (code != dos::kLockViolation) {
      // A file system without locks: the node runs as before, but no
      // ghost can be told from a live node.
      logs_.LogActivity("No lock on " + platform_.files().HostPath(path_) + " (code " +
                        NumberText(code) + "): nodes that die are not noticed.");
      claim_ = Claim::kNoLocks;
      return;
    }
    if (attempt >= kClaimAttempts) {
      if (ClearerHolds(own_node_)) {
        logs_.LogActivity("Node " + NumberText(own_node_) +
                          "'s record is locked by a node clearing it: this node runs without "
                          "the lock until it is let go.");
        claim_ = Claim::kAwaited;
        return;
      }
      RefuseSecondProcess();
    }
    platform_.clock().PauseMs(kClaimPauseMs);
  }
}

// A record this start takes over while it holds the lock is a ghost's
// claim when its writer held that lock too: its departure goes first, so
// that a start that dies here leaves the ghost for the others to tell.
void NodeFile::TellReplacedGhost() {
  if (claim_ != Claim::kHeld || !start_departure_) {
    return;
  }
  NodeRecord stored;
  ReadStoredNode(own_node_, &stored);
  if (stored.session_state() == SessionState::Offline || Judge(stored) != LockJudgement::kByLock) {
    return;
  }
  logs_.LogActivity("Node " + NumberText(own_node_) + " held " + stored.userName +
                    " with nobody running it: record taken over.");
  (void)start_departure_(own_node_, stored);
}

// A clearer that held the lock at the start has let it go: the record is
// written again from memory, since that clearer may have blanked it from
// a read it made before this node started. Another process that took the
// lock first runs this node now, and this one ends.
void NodeFile::TakeAwaitedLock() {
  const int code = file_->TryLock(RecordOffset(own_node_), kNodeRecordSize);
  if (code == dos::kOk) {
    claim_ = Claim::kHeld;
    logs_.LogActivity("Node " + NumberText(own_node_) + "'s record lock taken.");
    WriteOwn();
    return;
  }
  if (code == dos::kLockViolation && !ClearerHolds(own_node_)) {
    claim_ = Claim::kNone;
    RefuseSecondProcess();
  }
}

bool NodeFile::ClearerHolds(int n) {
  bool first = false;
  bool rest = true;
  return file_->LockedElsewhere(NodeClearerOffset(n), kNodeClearerLength, &first) == dos::kOk &&
         first &&
         file_->LockedElsewhere(NodeRunnerOffset(n), kNodeRunnerLength, &rest) == dos::kOk && !rest;
}

void NodeFile::RefuseSecondProcess() {
  run_elsewhere_ = true;
  const long pid = ProcessOf(own_node_);
  const std::string text = "Node " + NumberText(own_node_) + " is in use by " +
                           (pid > 0 ? "process " + std::to_string(pid) : "another process") +
                           "; this one ends and leaves it alone.";
  local_.WriteReport(text);
  logs_.LogError(text);
  StopNormally();
}

void NodeFile::FillStartingRecord() {
  const TimeStamp now = StampNow(platform_.clock().Now());
  own_.userName = CutText(drop_.callerName, kNodeNameChars);
  own_.realName = own_.userName;
  own_.isSysop = settings_.isSysop ? 1 : 0;
  own_.gender = 0;
  own_.preference = 0;
  own_.age = drop_.age;
  own_.security = drop_.security;
  own_.set_session_state(SessionState::InChannel);
  own_.channel = 0;
  own_.enteredAt = now;
  own_.warnAt = AddToStamp(now, 0, drop_.timeLeft - kSecondsOfWarning);
  own_.endsAt = AddToStamp(now, 0, drop_.timeLeft);
  own_.title.clear();
  own_.channelFlags = kChannelLocked;
  own_.writerMarks = WriterMarks();
  own_.writerMachine = machine_;
}

std::uint8_t NodeFile::WriterMarks() const {
  return static_cast<std::uint8_t>((claim_ == Claim::kHeld ? kWriterHoldsLock : 0) |
                                   (rings_bells_ ? kWriterRingsBells : 0));
}

void NodeFile::OpenNodeInfo() {
  FileSystem& files = platform_.files();
  std::string path = WithBackslash(drop_.Line(door_sys::kMainDirectory)) + "NODEINFO.DAT";
  if (!files.IsPresent(path)) {
    path = WithBackslash(drop_.Line(door_sys::kGeneralDirectory)) + "NODEINFO.DAT";
  }
  if (!files.IsPresent(path)) {
    logs_.LogActivity("File Not Found: " + path);
    return;
  }
  local_.WriteLine("Opening " + path);
  // The BBS's own file does without this node's status rather than have
  // the session written through a link.
  const int code = files.OpenShared(path, false, &node_info_);
  if (code != dos::kOk && files.IsLink(path)) {
    logs_.LogError(logs_.LinkRefusal(path, "left untouched."));
    return;
  }
  CheckIo(code);
  // The file is the BBS's, in a layout of its choosing: one that stops
  // short of this node's record is left alone rather than failing the
  // start-up (which would leave this node's record behind as a ghost).
  if (!NodeInfoHolds(own_node_)) {
    logs_.LogActivity(path + " holds no record for node " + NumberText(own_node_) +
                      ": left untouched.");
    node_info_.reset();
    return;
  }
  NodeInfoRecord info;
  ReadNodeInfo(own_node_, &info);
  info.set_door_status(kNodeInfoInDoor);
  info.set_activity(kNodeInfoInChat);
  WriteNodeInfo(own_node_, info);
}

std::uint64_t NodeFile::RecordOffset(int n) const {
  return NodeRecordOffset(n);
}

void NodeFile::NoteLookup(int n, const NodeRecord& record) {
  lookup_node_ = n;
  lookup_gender_ = record.gender;
}

NodeFile::Batch::Batch(NodeFile& nodes) : nodes_(nodes) {
  if (nodes_.batch_depth_++ == 0) {
    nodes_.run_count_ = 0;
  }
}

NodeFile::Batch::~Batch() {
  if (--nodes_.batch_depth_ == 0) {
    nodes_.run_count_ = 0;
  }
}

const std::uint8_t* NodeFile::BatchedRecord(int n) {
  if (batch_depth_ == 0 || !is_open() || n < 1 || n > node_count_) {
    return nullptr;
  }
  if (n < run_first_ || n >= run_first_ + run_count_) {
    run_first_ = n;
    run_count_ = std::min(kBatchRun, node_count_ - n + 1);
    CheckIo(file_->ReadAt(RecordOffset(n), run_.data(),
                          static_cast<std::size_t>(run_count_) * kNodeRecordSize));
  }
  return run_.data() + static_cast<std::size_t>(n - run_first_) * kNodeRecordSize;
}

void NodeFile::ReadStoredNode(int n, NodeRecord* record) {
  if (!is_open()) {
    *record = NodeRecord{};
    return;
  }
  if (n == 0) {
    n = 1;
  }
  if (const std::uint8_t* batched = BatchedRecord(n)) {
    *record =
        DecodeNodeRecord(std::span<const std::uint8_t, kNodeRecordSize>(batched, kNodeRecordSize));
    NoteLookup(n, *record);
    return;
  }
  NodeBytes bytes;
  CheckIo(file_->ReadAt(RecordOffset(n), bytes.data(), bytes.size()));
  *record = DecodeNodeRecord(bytes);
  NoteLookup(n, *record);
}

bool NodeFile::StoredIn(int n, SessionState state, std::uint16_t channel) {
  if (!is_open() || n < 1 || n > node_count_) {
    return false;
  }
  NodeBytes read;
  std::span<const std::uint8_t> bytes = read;
  if (const std::uint8_t* batched = BatchedRecord(n)) {
    bytes = std::span<const std::uint8_t>(batched, kNodeRecordSize);
  } else {
    CheckIo(file_->ReadAt(RecordOffset(n), read.data(), read.size()));
  }
  return record::GetWord(bytes, node_field::kState) == static_cast<std::uint16_t>(state) &&
         record::GetWord(bytes, node_field::kChannel) == channel;
}

void NodeFile::ReadNode(int n, NodeRecord* record) {
  if (n == 0) {
    n = 1;
  }
  ReadStoredNode(n, record);
  if (is_open() && IsGhost(n, *record)) {
    *record = NodeRecord{};
    NoteLookup(n, *record);
  }
}

LockJudgement NodeFile::Judge(const NodeRecord& stored) const {
  return JudgementOf(stored, machine_, settings_.locksShared);
}

bool NodeFile::StillClaims(int n, const NodeRecord& claim) {
  NodeRecord stored;
  ReadStoredNode(n, &stored);
  return HoldsClaim(stored, claim);
}

bool NodeFile::IsGhost(int n, const NodeRecord& stored) {
  if (!is_open() || claim_ == Claim::kNoLocks || n == own_node_ || n < 1 || n > node_count_ ||
      stored.session_state() == SessionState::Offline || Judge(stored) != LockJudgement::kByLock) {
    return false;
  }
  Liveness& known = liveness_[static_cast<std::size_t>(n)];
  if (known.enteredAt == stored.enteredAt &&
      (known.round == round_ || (known.lasting && known.closes == closes_))) {
    return known.ghost;
  }
  // One test: a clearer's lock (which runs no node, and may be stopped)
  // covers none of this.
  bool held = true;
  const bool told =
      file_->LockedElsewhere(NodeRunnerOffset(n), kNodeRunnerLength, &held) == dos::kOk;
  if (!told) {
    held = true;  // cannot tell: the claim stands
  }
  known = Liveness{.round = round_,
                   .closes = closes_,
                   .lasting = told && held,
                   .enteredAt = stored.enteredAt,
                   .ghost = !held};
  if (known.ghost && std::find(ghosts_met_.begin(), ghosts_met_.end(), n) == ghosts_met_.end()) {
    ghosts_met_.push_back(n);
  }
  return known.ghost;
}

void NodeFile::NewRound() {
  ++round_;
  closes_ = platform_.WriterClosesOf(path_);
}

void NodeFile::StartRound(NodeRecord* own) {
  NewRound();
  if (!is_open()) {
    *own = NodeRecord{};
    return;
  }
  if (claim_ == Claim::kAwaited) {
    TakeAwaitedLock();
  }
  // An idle node's round is a handful of system calls: this saves one.
  const int count = std::min(kScanChunk, node_count_ - own_node_ + 1);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kNodeRecordSize);
  CheckIo(file_->ReadAt(RecordOffset(own_node_), bytes.data(), bytes.size()));
  // Without the lock, a clearer stopped before its blank may still land
  // it: the record in memory stands until the lock is taken.
  if (claim_ != Claim::kAwaited) {
    *own = DecodeNodeRecord(
        std::span<const std::uint8_t, kNodeRecordSize>(bytes.data(), kNodeRecordSize));
  }
  NoteLookup(own_node_, *own);
  scan_bytes_.assign(bytes.begin() + kNodeRecordSize, bytes.end());
}

std::vector<int> NodeFile::GhostsToClear() {
  std::vector<int> ghosts;
  ghosts.swap(ghosts_met_);
  if (!is_open() || claim_ == Claim::kNoLocks) {
    return ghosts;
  }
  // Read in small chunks (the first one by StartRound), and only a record
  // that claims a caller is decoded: usually the first one after this
  // node's is live.
  std::vector<std::uint8_t> chunk;
  chunk.swap(scan_bytes_);
  int chunk_first = own_node_ + 1;
  int chunk_count = static_cast<int>(chunk.size() / kNodeRecordSize);
  for (int step = 1; step < node_count_; ++step) {
    const int n = (own_node_ - 1 + step) % node_count_ + 1;
    if (chunk_count == 0 || n < chunk_first || n >= chunk_first + chunk_count) {
      chunk_first = n;
      chunk_count = std::min(kScanChunk, node_count_ - n + 1);
      chunk.resize(static_cast<std::size_t>(chunk_count) * kNodeRecordSize);
      CheckIo(file_->ReadAt(RecordOffset(n), chunk.data(), chunk.size()));
    }
    const std::span<const std::uint8_t, kNodeRecordSize> bytes(
        chunk.data() + static_cast<std::size_t>(n - chunk_first) * kNodeRecordSize,
        kNodeRecordSize);
    if (record::GetWord(bytes, node_field::kState) == 0) {
      continue;
    }
    const NodeRecord stored = DecodeNodeRecord(bytes);
    if (stored.session_state() == SessionState::Offline) {
      continue;
    }
    if (!IsGhost(n, stored)) {
      break;
    }
    if (std::find(ghosts.begin(), ghosts.end(), n) == ghosts.end()) {
      ghosts.push_back(n);
    }
  }
  ghosts_met_.clear();
  return ghosts;
}

bool NodeFile::ClearGhost(int n, const Departure& depart) {
  if (!is_open() || n < 1 || n > node_count_ || n == own_node_) {
    return false;
  }
  // Read again: another node may have cleared it, or a new process may
  // have started there, since the test.
  NodeRecord stored;
  ReadStoredNode(n, &stored);
  if (!IsGhost(n, stored)) {
    return false;
  }
  std::optional<TimeStamp>& told = told_[static_cast<std::size_t>(n)];
  const auto tell = [&] {
    if (told != stored.enteredAt) {
      if (!depart(n, stored)) {
        return false;
      }
      told = stored.enteredAt;
    }
    return true;
  };
  const ClaimCleared cleared = ClearClaim(*file_, n, stored, tell);
  if (cleared.step == ClaimCleared::Step::kLocked && cleared.code == dos::kLockViolation) {
    return false;  // a new caller there, or another clearer (perhaps stopped)
  }
  CheckIo(cleared.code);
  if (cleared.step != ClaimCleared::Step::kBlanked) {
    return false;
  }
  liveness_[static_cast<std::size_t>(n)] = Liveness{};
  logs_.LogActivity("Node " + NumberText(n) + " held " + stored.userName +
                    " with nobody running it: record cleared.");
  return true;
}

bool NodeFile::AnyLiveNodeWithoutBells() {
  const Batch batch(*this);
  for (int n = 1; n <= node_count_ && is_open(); ++n) {
    if (n == own_node_) {
      continue;
    }
    const std::span<const std::uint8_t, kNodeRecordSize> bytes(BatchedRecord(n), kNodeRecordSize);
    if (record::GetWord(bytes, node_field::kState) == 0 ||
        (record::GetByte(bytes, node_field::kWriterMarks) & kWriterRingsBells) != 0) {
      continue;
    }
    if (DecodeNodeRecord(bytes).session_state() != SessionState::Offline) {
      return true;
    }
  }
  return false;
}

bool NodeFile::NameHeldElsewhere(std::string_view name) {
  const Batch batch(*this);
  for (int n = 1; n <= node_count_ && is_open() && !name.empty(); ++n) {
    NodeRecord record;
    ReadStoredNode(n, &record);
    if (n != own_node_ && record.userName == name &&
        record.session_state() != SessionState::Offline && !IsGhost(n, record)) {
      return true;
    }
  }
  return false;
}

long NodeFile::ProcessOf(int n) {
  std::vector<RandomFile::LockHolder> holders;
  if (!is_open() || n < 1 || n > node_count_ || file_->LockHolders(&holders) != dos::kOk) {
    return 0;
  }
  return NodeHolderProcess(holders, n);
}

void NodeFile::WriteNode(int n, const NodeRecord& record) {
  if (!is_open()) {
    return;
  }
  if (n == 0) {
    n = 1;
  }
  NodeRecord stamped = record;
  if (n == own_node_ && record.session_state() != SessionState::Offline) {
    stamped.writerMarks = WriterMarks();
    stamped.writerMachine = machine_;
  }
  const NodeBytes bytes = EncodeNodeRecord(stamped);
  CheckIo(file_->WriteAt(RecordOffset(n), bytes.data(), bytes.size()));
  if (batch_depth_ > 0 && n >= run_first_ && n < run_first_ + run_count_) {
    std::copy(bytes.begin(), bytes.end(),
              run_.begin() + static_cast<std::ptrdiff_t>(n - run_first_) * kNodeRecordSize);
  }
  NoteLookup(n, stamped);
}

void NodeFile::WriteOwn() {
  if (own_.session_state() != SessionState::Offline) {
    own_.writerMarks = WriterMarks();
    own_.writerMachine = machine_;
  }
  WriteNode(own_node_, own_);
}

bool NodeFile::NodeActive(int n) {
  if (n < 1 || n > node_count_) {
    return false;
  }
  NodeRecord record;
  ReadNode(n, &record);
  return record.state != 0;
}

int NodeFile::FindNodeByName(std::string_view name) {
  const Batch batch(*this);
  const std::string wanted = UpperCase(name);
  for (int n = 1; n <= node_count_; ++n) {
    NodeRecord record;
    ReadStoredNode(n, &record);
    if (!is_open()) {
      continue;
    }
    // A ghost reads blank, so it answers an empty name only. Only a record
    // whose name answers is asked (a scan costs no lock tests), except for
    // an empty name, which any ghost answers.
    const bool named = UpperCase(record.userName) == wanted;
    if (!named && !wanted.empty()) {
      continue;
    }
    const bool ghost = IsGhost(n, record);
    const bool answers = wanted.empty() ? named || ghost : !ghost;
    if (!answers) {
      continue;
    }
    if (ghost) {
      record = NodeRecord{};
    }
    NoteLookup(n, record);
    return n;
  }
  return 0;
}

std::string NodeFile::NodeUserName(int n) {
  NodeRecord record;
  ReadNode(n, &record);
  return record.userName;
}

bool NodeFile::NodeInfoHolds(int n) {
  std::uint64_t size = 0;
  CheckIo(node_info_->Size(&size));
  return n >= 0 && static_cast<std::uint64_t>(n + 1) * kNodeInfoRecordSize <= size;
}

void NodeFile::ReadNodeInfo(int n, NodeInfoRecord* record) {
  *record = NodeInfoRecord{};
  if (node_info_ == nullptr || !NodeInfoHolds(n)) {
    return;
  }
  CheckIo(node_info_->ReadAt(static_cast<std::uint64_t>(n) * kNodeInfoRecordSize,
                             record->bytes.data(), record->bytes.size()));
}

void NodeFile::WriteNodeInfo(int n, const NodeInfoRecord& record) {
  if (node_info_ == nullptr || !NodeInfoHolds(n)) {
    return;
  }
  CheckIo(node_info_->WriteAt(static_cast<std::uint64_t>(n) * kNodeInfoRecordSize,
                              record.bytes.data(), record.bytes.size()));
}

bool NodeFile::MarkNodePaged(int n) {
  if (n < 1 || n > node_count_ || node_info_ == nullptr) {
    return false;
  }
  NodeInfoRecord info;
  ReadNodeInfo(n, &info);
  if (info.bbs_status() != kNodeInfoPageable || info.activity() != 0) {
    return false;
  }
  info.set_door_status(kNodeInfoPaged);
  info.set_paged_by(static_cast<std::uint16_t>(own_node_));
  info.set_page_flags(info.page_flags() & ~std::uint32_t{1});
  WriteNodeInfo(n, info);
  return true;
}

void NodeFile::HideNode() {
  own_.hidden = 1;
  WriteOwn();
  NodeInfoRecord info;
  ReadNodeInfo(own_node_, &info);
  info.set_door_status(kNodeInfoHidden);
  info.set_activity(kNodeInfoHidden);
  WriteNodeInfo(own_node_, info);
}

void NodeFile::Release(const PendingError& error) {
  if (!is_open()) {
    logs_.LogActivity("Disk Error Detected: NodeData will NOT be wiped!");
    return;
  }
  if (claim_ != Claim::kNone) {
    // After a disk error elsewhere (the data directory full or read-only)
    // the node file may still take the blank; when it does not, the
    // record is left, and the lock's end makes it a ghost that the other
    // nodes clear.
    const NodeBytes blank{};
    const int code = file_->WriteAt(RecordOffset(own_node_), blank.data(), blank.size());
    if (code != dos::kOk) {
      logs_.LogActivity("Disk Error Detected: NodeData will NOT be wiped!");
      if (!dos::IsDiskErrorCode(error.code)) {
        CheckIo(code);
      }
    }
    if (claim_ == Claim::kHeld) {
      (void)file_->Unlock(RecordOffset(own_node_), kNodeRecordSize);
    }
    claim_ = Claim::kNone;
  }
  file_.reset();
  node_info_.reset();
}

}  // namespace nb

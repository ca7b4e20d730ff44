// The node file NTRBNODE.DTA: who is on which node, in which channel and
// state. Each node writes only its own record and reads every other one
// fresh from the file when it needs it. Also the BBS's NODEINFO.DAT, of
// which a few status bytes are set.
//
// A running node holds a lock on its own record from its first write to
// its last, and the host drops it when the process dies in any way; every
// write of its record says so (kWriterHoldsLock) and names its machine. A
// record that says so, was written where this node sees the writer's lock
// (this machine, or any with NETLOCKS), and claims a caller while nobody
// holds its lock is a ghost, left by a node that was killed or crashed: it
// reads as Offline, and the nodes whose periodic checks meet it post its
// departure once and blank it. A record without the mark (an older door's)
// is never a ghost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/platform.h"
#include "shared/node_format.h"

namespace nb {

class LocalWriter;
class Logs;
class ShutdownChain;
struct DropFile;
struct Settings;

// How ClearClaim ended.
struct ClaimCleared {
  enum class Step {
    kBlanked,    // the record is blank
    kUntold,     // the lost connection was not posted: nothing was done
    kLocked,     // the clearer's byte was not had (code says why)
    kClaimGone,  // another clearer blanked it, or a new caller came, meanwhile
    kUnread,     // the record could not be read again (code)
    kUnwritten,  // the blank could not be written (code)
  };
  Step step;
  // The host's answer where a step failed; for kBlanked, the unlock's.
  int code = dos::kOk;
};

// How every clearer clears node n's record that held `claim` (a door that
// met a ghost, and the sysop's tool): `tell` posts its lost connection
// first, holding no lock, so that a clearer that dies after it leaves a
// ghost that its next clearer finds told, and one stopped in the post holds
// no node's lock. Then the clearer's byte of the record's lock is taken,
// without waiting, for one read and one write: the record is blanked only
// while it still holds the claim. A start meanwhile waits a moment, or runs
// without its lock while this clearer is stopped.
ClaimCleared ClearClaim(RandomFile& file, int n, const NodeRecord& claim,
                        const std::function<bool()>& tell);

class NodeFile {
 public:
  // Posts the lost connection of ghost n, whose record held `was`, unless
  // the ring holds it already or the record holds that claim no more.
  // False when it could not be posted now (the caller tries again later).
  using Departure = std::function<bool(int n, const NodeRecord& was)>;

  // Reads of many records in a row (a list, a search, a count), answered
  // from runs of records read in one go as the loop reaches them: NODEREC
  // system calls become a few, and each record is about as fresh as
  // reading it alone would have found it. This node's own writes during a
  // batch land in the run too.
  class Batch {
   public:
    explicit Batch(NodeFile& nodes);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    NodeFile& nodes_;
  };

  NodeFile(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings,
           const DropFile& drop);

  // True when the drop file's node number has a record in a node file of
  // NODEREC records (1..NODEREC, at most 255). Otherwise shows why on the
  // local screen and in the error log.
  bool CheckNodeNumber();

  // Start-up: a node number without a record ends the program normally
  // (its record would be another node's, or past the end). Then registers
  // the shutdown handler, opens or creates the file (wrong size: five
  // reports, then stop 255), writes this node's starting record and opens
  // NODEINFO.DAT when the BBS has one.
  void Open(ShutdownChain& chain);
  // What this node's writes of its record say of its bells (set before
  // Open, from the message file).
  void SetRingsBells(bool rings) { rings_bells_ = rings; }
  // How a start that takes over a ghost's record tells its departure (set
  // before Open; without it, nobody is told).
  void SetGhostDeparture(Departure depart) { start_departure_ = std::move(depart); }

  // Node n's record; n = 0 reads node 1. While the file is not open, the
  // blank record; a ghost's record reads blank too. A node past the end
  // stops the program with code 100.
  void ReadNode(int n, NodeRecord* record);
  // Node n's record as stored, a ghost's claim included.
  void ReadStoredNode(int n, NodeRecord* record);
  // Whether node n's stored record says it is in that state and channel,
  // looked up without decoding the rest: loops that look for a few records
  // among NODEREC decode only those (ReadNode then says whether a ghost).
  bool StoredIn(int n, SessionState state, std::uint16_t channel);
  // Writes the record as node n's (n = 0 writes node 1); nothing while the
  // file is not open.
  void WriteNode(int n, const NodeRecord& record);
  // True when 1 <= n <= NODEREC and node n is not Offline.
  bool NodeActive(int n);
  // The lowest node whose userName equals the name, ignoring the letter
  // case of a..z; 0 when none. Offline records count (an empty name finds
  // the first of them).
  int FindNodeByName(std::string_view name);
  // Node n's userName.
  std::string NodeUserName(int n);

  // True when node n's stored record claims a caller, its lock can tell
  // (JudgementOf), and no process holds it but a clearer. The host is
  // asked at most once a round for a record, and for a live one again only
  // once a writer closed the file: the lock can go no other way while the
  // record claims it. The kernel walks every lock on the file to answer,
  // so the test costs more with every node that runs.
  bool IsGhost(int n, const NodeRecord& stored);
  // What node n's lock can tell of this record, as seen from this machine.
  LockJudgement Judge(const NodeRecord& stored) const;
  // Whether node n's record still holds that claim (same caller, entered
  // at the same time).
  bool StillClaims(int n, const NodeRecord& claim);
  // The periodic check starts a new round: liveness is asked afresh where
  // a writer closed the file since it was last asked.
  void NewRound();
  // The periodic check's first read: a new round, and the own record
  // again (another node may have changed it), read in one go with the
  // records after it, where GhostsToClear looks first.
  void StartRound(NodeRecord* own);
  // The ghosts to clear this round: those that reads met since the last
  // call, and those among the records after this node's (in a circle) up
  // to the first that a live node holds. Every ghost thus has a live node
  // that looks at it, for one lock test a node and round.
  std::vector<int> GhostsToClear();
  // Reads ghost n's record again and, while it is still a ghost, clears
  // it as ClearClaim does, with depart as its post, told once for each
  // claim. True when this call blanked it; the host's failures stop the
  // program.
  bool ClearGhost(int n, const Departure& depart);
  // The process that runs node n, where the host can tell; else 0.
  long ProcessOf(int n);

  // Whether a node other than this one is on whose writer rings no bells
  // (an older program, or one where bells cannot be made): its messages
  // come unannounced. One pass over the file, records decoded only where
  // they claim a caller without the mark.
  bool AnyLiveNodeWithoutBells();
  // Whether a live node other than this one answers to the user name byte
  // for byte (the same caller twice), as its bell is named.
  bool NameHeldElsewhere(std::string_view name);

  // NODEINFO.DAT record n; zeros while that file is not open or does not
  // reach record n (the BBS's file may hold fewer nodes than the chat).
  void ReadNodeInfo(int n, NodeInfoRecord* record);
  // Nothing while NODEINFO.DAT is not open or does not reach record n.
  void WriteNodeInfo(int n, const NodeInfoRecord& record);
  // Flags BBS node n as paged when the BBS shows it idle and pageable.
  bool MarkNodePaged(int n);
  // HIDE: the own record is marked hidden and written, and the own
  // NODEINFO.DAT record's two status bytes become 1.
  void HideNode();

  // The node's own record, changed in place and written with WriteOwn.
  NodeRecord& own() { return own_; }
  const NodeRecord& own() const { return own_; }
  int own_node() const { return own_node_; }
  // Writes the own record, stamped with the writer's marks and machine.
  void WriteOwn();

  // The node and gender of the record last read, written or found.
  int lookup_node() const { return lookup_node_; }
  std::uint8_t lookup_gender() const { return lookup_gender_; }

  bool is_open() const { return file_ != nullptr; }
  // The start found this node run by another process and was refused.
  bool run_elsewhere() const { return run_elsewhere_; }
  // Whether this node holds its record's lock: not where the host has no
  // locks, nor while a clearer that held it at the start keeps it.
  bool holds_lock() const { return claim_ == Claim::kHeld; }
  bool node_info_open() const { return node_info_ != nullptr; }
  const std::string& path() const { return path_; }

  // The shutdown handler's work (ReleaseNode): blanks the own record,
  // unless another process runs this node, and lets its lock go. After a
  // disk error the blank is tried all the same: a record left behind
  // would keep the caller listed.
  void Release(const PendingError& error);

 private:
  std::uint64_t RecordOffset(int n) const;
  void ClaimOwnRecord();
  void TellReplacedGhost();
  void TakeAwaitedLock();
  bool ClearerHolds(int n);
  std::uint8_t WriterMarks() const;
  void RefuseSecondProcess();
  void NoteLookup(int n, const NodeRecord& record);
  void FillStartingRecord();
  void OpenNodeInfo();
  bool NodeInfoHolds(int n);

  Platform& platform_;
  LocalWriter& local_;
  Logs& logs_;
  const Settings& settings_;
  const DropFile& drop_;
  int node_count_;
  int own_node_;
  std::string path_;
  std::unique_ptr<RandomFile> file_;
  std::unique_ptr<RandomFile> node_info_;
  NodeRecord own_;
  int lookup_node_ = 0;
  std::uint8_t lookup_gender_ = 0;
  // How this node holds its own record, from the start to the shutdown
  // blank.
  enum class Claim {
    kNone,
    kHeld,     // by its lock
    kAwaited,  // a clearer held the lock at the start: taken at a later round
    kNoLocks,  // the host has no locks: no record is then a ghost
  };
  Claim claim_ = Claim::kNone;
  bool run_elsewhere_ = false;
  bool rings_bells_ = false;
  std::uint64_t machine_;
  Departure start_departure_;

  // What the last lock test of a record found, for the claim it was made
  // on: a new caller on that node is tested again.
  struct Liveness {
    std::uint32_t round = 0;
    // The writers' closes counted when it was found live (lasting); a
    // ghost, or a test that could not tell, lasts for its round only.
    std::uint64_t closes = 0;
    bool lasting = false;
    TimeStamp enteredAt;
    bool ghost = false;
  };
  std::uint32_t round_ = 1;
  std::uint64_t closes_ = 0;  // Platform::WriterClosesOf at the round's start
  std::vector<Liveness> liveness_;
  // The claim of each ghost this node has seen told (posted, or found in
  // the ring): while a stopped clearer keeps it from the blank, the ring
  // is not searched again at every round.
  std::vector<std::optional<TimeStamp>> told_;
  std::vector<int> ghosts_met_;
  // The records after the own one, read ahead by StartRound for the scan.
  std::vector<std::uint8_t> scan_bytes_;
  // Node n's stored bytes from the batch's run of records, which is read
  // afresh when n lies outside it; null while no Batch is open.
  const std::uint8_t* BatchedRecord(int n);
  static constexpr int kBatchRun = 16;
  int batch_depth_ = 0;
  int run_first_ = 0;
  int run_count_ = 0;
  std::array<std::uint8_t, kBatchRun * kNodeRecordSize> run_{};
};

}  // namespace nb

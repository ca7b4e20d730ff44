#include "shared/bridge_file.h"

#include <algorithm>

#include "config/settings.h"
#include "platform/dos_error.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

// Another bridge writes its people in microseconds: a busy lock is tried
// again for a moment before the caller is told to come back.
constexpr int kBusyAttempts = 50;
constexpr int kBusyPauseMs = 2;

std::span<const std::uint8_t, kBridgeRecordSize> RecordIn(const std::vector<std::uint8_t>& bytes,
                                                          int record) {
  return std::span<const std::uint8_t, kBridgeRecordSize>(bytes.data() + BridgeRecordOffset(record),
                                                          kBridgeRecordSize);
}

int RecordsIn(const std::vector<std::uint8_t>& bytes) {
  return static_cast<int>(bytes.size() / kBridgeRecordSize);
}

// The process holding the lock at offset among those the host listed; 0
// when none does.
long HolderOf(const std::vector<RandomFile::LockHolder>& holders, std::uint64_t offset) {
  for (const RandomFile::LockHolder& holder : holders) {
    if (holder.offset <= offset && (holder.length == 0 || offset < holder.offset + holder.length)) {
      return holder.pid;
    }
  }
  return 0;
}

bool SameName(std::string_view a, std::string_view b) {
  return UpperCase(a) == UpperCase(b);
}

// Holds the lock on the people records while a bridge rewrites its own.
class PeopleLock {
 public:
  PeopleLock(RandomFile& file, Clock& clock) : file_(file) {
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
      code_ = file_.TryLock(kPeopleOffset, kPeopleLength);
      if (code_ != dos::kLockViolation) {
        return;
      }
      clock.PauseMs(kBusyPauseMs);
    }
  }
  ~PeopleLock() {
    if (code_ == dos::kOk) {
      (void)file_.Unlock(kPeopleOffset, kPeopleLength);
    }
  }
  PeopleLock(const PeopleLock&) = delete;
  PeopleLock& operator=(const PeopleLock&) = delete;
  int code() const { return code_; }

 private:
  RandomFile& file_;
  int code_ = dos::kLockViolation;
};

}  // namespace

BridgeFile::BridgeFile(Platform& platform, const Settings& settings)
    : BridgeFile(platform.files(), platform.clock(), platform.MachineId(), settings) {}

BridgeFile::BridgeFile(FileSystem& files, Clock& clock, std::uint64_t machine,
                       const Settings& settings)
    : files_(files),
      clock_(clock),
      locks_shared_(settings.locksShared),
      machine_(machine),
      path_(WithBackslash(settings.msgPath) + "NTRBIRC.DTA") {}

BridgeFile::~BridgeFile() = default;

bool BridgeFile::holds(int slot) const {
  return slot >= 0 && slot < kBridgeSlots && held_[static_cast<std::size_t>(slot)];
}

int BridgeFile::CreateFile() {
  FileSystem& files = files_;
  std::string temp;
  std::unique_ptr<RandomFile> file;
  if (const int code = files.CreateTemporary(path_, FileMode::kShared, &temp, &file);
      code != dos::kOk) {
    return code;
  }
  const std::vector<std::uint8_t> zeros(kBridgeFileSize, 0);
  const int written = file->WriteAt(0, zeros.data(), zeros.size());
  file.reset();
  if (written != dos::kOk) {
    (void)files.Remove(temp);
    return written;
  }
  // Another bridge may have been first: its file is as good.
  const int published = files.PublishTemporary(temp, path_);
  return published == dos::kFileExists ? dos::kOk : published;
}

int BridgeFile::OpenForBridge(std::string* why) {
  if (file_ != nullptr) {
    return dos::kOk;
  }
  FileSystem& files = files_;
  const FileKind kind = files.KindOf(path_);
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    *why = files.HostPath(path_) + " is not a file.";
    return dos::kAccessDenied;
  }
  if (kind == FileKind::kMissing) {
    if (const int code = CreateFile(); code != dos::kOk) {
      *why = "cannot create " + files.HostPath(path_) + " (code " + NumberText(code) + ").";
      return code;
    }
  }
  if (const int code = files.OpenShared(path_, false, &file_); code != dos::kOk) {
    *why = "cannot open " + files.HostPath(path_) + " (code " + NumberText(code) + ").";
    return code;
  }
  std::uint64_t size = 0;
  if (const int code = file_->Size(&size); code != dos::kOk || size < kBridgeFileSize) {
    *why = files.HostPath(path_) + " holds " + std::to_string(size) + " bytes, not the " +
           std::to_string(kBridgeFileSize) + " of the bridge file: remove it.";
    file_.reset();
    return code != dos::kOk ? code : dos::kReadFault;
  }
  return dos::kOk;
}

BridgeFile::ClaimResult BridgeFile::ClaimSlot(const BridgeSlot& slot) {
  const int s = SlotOfChannel(slot.channel);
  ClaimResult result;
  if (s < 0) {
    result.code = dos::kAccessDenied;
    result.why = "channel " + NumberText(slot.channel) + " cannot be bridged.";
    return result;
  }
  if (holds(s)) {
    result.claim = Claim::kHeld;
    return result;
  }
  if (result.code = OpenForBridge(&result.why); result.code != dos::kOk) {
    return result;
  }
  const std::uint64_t offset = BridgeRecordOffset(s);
  result.code = file_->TryLock(offset, kBridgeRecordSize);
  if (result.code == dos::kLockViolation) {
    std::vector<RandomFile::LockHolder> holders;
    if (file_->LockHolders(&holders) == dos::kOk) {
      result.holder = HolderOf(holders, offset);
    }
    result.claim = Claim::kTwin;
    result.why = "channel " + NumberText(slot.channel) + " is bridged by " +
                 (result.holder > 0 ? "process " + std::to_string(result.holder)
                                    : std::string("another process")) +
                 " already.";
    return result;
  }
  if (result.code != dos::kOk) {
    result.why =
        "cannot lock " + files_.HostPath(path_) + " (code " + NumberText(result.code) + ").";
    return result;
  }
  held_[static_cast<std::size_t>(s)] = true;
  // The people of an earlier run go before the slot says it is in use
  // again, so that no reader counts them under the new bridge.
  if (result.code = ClearPeopleOf(s); result.code != dos::kOk) {
    (void)file_->Unlock(offset, kBridgeRecordSize);
    held_[static_cast<std::size_t>(s)] = false;
    result.why =
        "cannot clear the people of an earlier run (code " + NumberText(result.code) + ").";
    return result;
  }
  BridgeSlot& own = own_[static_cast<std::size_t>(s)];
  own = slot;
  own.inUse = true;
  own.linkUp = false;
  own.relayed = 0;
  own.channel = static_cast<std::uint16_t>(ChannelOfSlot(s));
  own.machine = machine_;
  own.tag = CutText(CleanText(slot.tag), kBridgeTagChars);
  own.ircChannel = CutText(CleanText(slot.ircChannel), kIrcChannelChars);
  const BridgeBytes bytes = EncodeBridgeSlot(own);
  result.code = file_->WriteAt(offset, bytes.data(), bytes.size());
  result.claim = result.code == dos::kOk ? Claim::kHeld : Claim::kFailed;
  if (result.code != dos::kOk) {
    result.why =
        "cannot write " + files_.HostPath(path_) + " (code " + NumberText(result.code) + ").";
  }
  return result;
}

int BridgeFile::SetLinkUp(int slot, bool up) {
  if (!holds(slot)) {
    return dos::kAccessDenied;
  }
  BridgeSlot& own = own_[static_cast<std::size_t>(slot)];
  own.linkUp = up;
  const BridgeBytes bytes = EncodeBridgeSlot(own);
  return file_->WriteAt(BridgeRecordOffset(slot), bytes.data(), bytes.size());
}

int BridgeFile::ReplacePeople(int slot, std::span<const RemotePerson> people, std::size_t* listed) {
  *listed = 0;
  if (!holds(slot)) {
    return dos::kAccessDenied;
  }
  if (const int code = WritePeople(slot, people, listed); code != dos::kOk) {
    return code;
  }
  BridgeSlot& own = own_[static_cast<std::size_t>(slot)];
  own.relayed = static_cast<std::uint16_t>(*listed);
  const BridgeBytes bytes = EncodeBridgeSlot(own);
  return file_->WriteAt(BridgeRecordOffset(slot), bytes.data(), bytes.size());
}

int BridgeFile::ClearPeopleOf(int slot) {
  std::size_t listed = 0;
  return WritePeople(slot, {}, &listed);
}

// Under the people lock: the slot's own records, and those of slots whose
// bridge is gone, are free; the new people go into the free ones in order.
// Only the records that change are written.
int BridgeFile::WritePeople(int slot, std::span<const RemotePerson> people, std::size_t* listed) {
  const PeopleLock lock(*file_, clock_);
  if (lock.code() != dos::kOk) {
    return lock.code();
  }
  std::vector<std::uint8_t> bytes(kBridgeFileSize);
  if (const int code = file_->ReadAt(0, bytes.data(), bytes.size()); code != dos::kOk) {
    return code;
  }
  const std::vector<bool> live = LiveSlots(bytes);
  std::size_t next = 0;
  for (int person = 0; person < kMostRemotePeople; ++person) {
    const std::span<const std::uint8_t, kBridgeRecordSize> stored =
        RecordIn(bytes, kBridgeSlots + person);
    const std::uint8_t owner = stored[remote_person_field::kSlot];
    const bool taken = stored[remote_person_field::kInUse] != 0 && owner != slot &&
                       owner < kBridgeSlots && live[owner];
    if (taken) {
      continue;
    }
    BridgeBytes wanted{};
    if (next < people.size()) {
      RemotePerson placed = people[next++];
      placed.slot = static_cast<std::uint8_t>(slot);
      placed.displayName = CutText(CleanText(placed.displayName), kRemoteNameChars);
      placed.reach = CutText(CleanText(placed.reach), kRemoteReachChars);
      wanted = EncodeRemotePerson(placed);
      ++*listed;
    }
    if (!std::equal(wanted.begin(), wanted.end(), stored.begin())) {
      if (const int code = file_->WriteAt(PersonRecordOffset(person), wanted.data(), wanted.size());
          code != dos::kOk) {
        return code;
      }
    }
  }
  return dos::kOk;
}

int BridgeFile::ReleaseSlot(int slot) {
  if (!holds(slot)) {
    return dos::kOk;
  }
  int code = ClearPeopleOf(slot);
  const BridgeBytes blank{};
  if (const int wrote = file_->WriteAt(BridgeRecordOffset(slot), blank.data(), blank.size());
      code == dos::kOk) {
    code = wrote;
  }
  const int unlocked = file_->Unlock(BridgeRecordOffset(slot), kBridgeRecordSize);
  held_[static_cast<std::size_t>(slot)] = false;
  own_[static_cast<std::size_t>(slot)] = BridgeSlot{};
  return code != dos::kOk ? code : unlocked;
}

bool BridgeFile::OpenForReading() {
  if (file_ != nullptr) {
    return true;
  }
  // A directory, FIFO or device in its place is no bridge file: never
  // opened, so never waited on.
  if (!files_.IsRegularFile(path_)) {
    return false;
  }
  return files_.OpenShared(path_, false, &file_) == dos::kOk;
}

// The whole records the file holds, at most the bridge file's: a short
// file lists what its whole records say, a longer one its first records.
std::vector<std::uint8_t> BridgeFile::ReadRecords() {
  std::uint64_t size = 0;
  if (!OpenForReading() || file_->Size(&size) != dos::kOk) {
    return {};
  }
  std::vector<std::uint8_t> bytes(std::min(size, kBridgeFileSize) / kBridgeRecordSize *
                                  kBridgeRecordSize);
  if (!bytes.empty() && file_->ReadAt(0, bytes.data(), bytes.size()) != dos::kOk) {
    return {};
  }
  return bytes;
}

bool BridgeFile::SlotLive(int slot, const BridgeSlot& record) {
  if (holds(slot)) {
    return true;
  }
  if (!record.inUse || record.channel != ChannelOfSlot(slot)) {
    return false;
  }
  if (JudgeSlot(record, machine_, locks_shared_) != LockJudgement::kByLock) {
    return true;  // its lock is not seen from here: the record stands
  }
  bool locked = true;
  if (file_->LockedElsewhere(BridgeRecordOffset(slot), kBridgeRecordSize, &locked) != dos::kOk) {
    return true;  // cannot tell: the record stands
  }
  return locked;
}

std::vector<bool> BridgeFile::LiveSlots(const std::vector<std::uint8_t>& bytes) {
  std::vector<bool> live(kBridgeSlots, false);
  for (int slot = 0; slot < kBridgeSlots && slot < RecordsIn(bytes); ++slot) {
    live[static_cast<std::size_t>(slot)] = SlotLive(slot, DecodeBridgeSlot(RecordIn(bytes, slot)));
  }
  return live;
}

std::vector<RemotePerson> BridgeFile::PeopleOf(const std::vector<std::uint8_t>& bytes,
                                               const std::vector<bool>& live) {
  std::vector<RemotePerson> people;
  for (int record = kBridgeSlots; record < RecordsIn(bytes); ++record) {
    std::optional<RemotePerson> person = DecodeRemotePerson(RecordIn(bytes, record));
    if (person && live[person->slot]) {
      people.push_back(std::move(*person));
    }
  }
  return people;
}

std::vector<RemotePerson> BridgeFile::LivePeople(int channel) {
  const int slot = SlotOfChannel(channel);
  if (slot < 0) {
    return {};
  }
  const std::vector<std::uint8_t> bytes = ReadRecords();
  std::vector<RemotePerson> people = PeopleOf(bytes, LiveSlots(bytes));
  std::erase_if(people, [&](const RemotePerson& person) { return person.slot != slot; });
  return people;
}

std::optional<RemotePerson> BridgeFile::FindLivePerson(int channel, std::string_view name) {
  for (RemotePerson& person : LivePeople(channel)) {
    if (SameName(person.displayName, name)) {
      return std::move(person);
    }
  }
  return std::nullopt;
}

bool BridgeFile::AnyLiveNamed(std::string_view name) {
  const std::vector<std::uint8_t> bytes = ReadRecords();
  const std::vector<RemotePerson> people = PeopleOf(bytes, LiveSlots(bytes));
  return std::any_of(people.begin(), people.end(), [&](const RemotePerson& person) {
    return SameName(person.displayName, name);
  });
}

std::vector<LiveBridge> BridgeFile::LiveBridges() {
  const std::vector<std::uint8_t> bytes = ReadRecords();
  std::vector<RandomFile::LockHolder> holders;
  if (file_ == nullptr || file_->LockHolders(&holders) != dos::kOk) {
    holders.clear();
  }
  std::vector<LiveBridge> bridges;
  for (int slot = 0; slot < kBridgeSlots && slot < RecordsIn(bytes); ++slot) {
    const BridgeSlot record = DecodeBridgeSlot(RecordIn(bytes, slot));
    if (!SlotLive(slot, record)) {
      continue;
    }
    const long holder = HolderOf(holders, BridgeRecordOffset(slot));
    LiveBridge bridge{.slot = slot, .record = record, .pid = holder > 0 ? holder : record.pid};
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

}  // namespace nb

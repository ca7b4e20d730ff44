#include "shared/user_file.h"

#include <algorithm>
#include <cstdint>

#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "platform/dos_error.h"
#include "shared/node_file.h"
#include "shared/range_lock.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

// The user file's lock is tried this often; the caller hears of a wait
// after three seconds, and a wait ends after thirty.
constexpr int kLockRetryMs = 50;
constexpr int kHeldUpAfterMs = 3000;
constexpr int kLockGiveUpMs = 30000;
constexpr const char* kNotSavedText = "Your profile could not be saved this time.";

std::uint64_t Offset(std::int64_t record, std::size_t record_size) {
  return static_cast<std::uint64_t>(record) * record_size;
}

// Names are compared as callers see them, a..z in either case: an entry
// stored with bytes that showing drops is found by the name it shows.
std::string ComparedName(std::string_view name) {
  return UpperCase(CleanText(name));
}

template <typename T>
void TakeChange(T& into, const T& before, const T& now) {
  if (now != before) {
    into = now;
  }
}

// What this session changed (`now` against `before`, the record as it
// last stored it, both as shown) laid over the record as stored at this
// moment: a text the session left alone keeps its stored bytes, even those
// that showing it drops.
UserRecord Merged(const UserRecord& stored, const UserRecord& before, const UserRecord& now) {
  UserRecord merged = stored;
  TakeChange(merged.handle, before.handle, now.handle);
  TakeChange(merged.realName, before.realName, now.realName);
  TakeChange(merged.location, before.location, now.location);
  TakeChange(merged.gender, before.gender, now.gender);
  TakeChange(merged.preference, before.preference, now.preference);
  TakeChange(merged.age, before.age, now.age);
  for (std::size_t i = 0; i < merged.answers.size(); ++i) {
    TakeChange(merged.answers[i], before.answers[i], now.answers[i]);
  }
  TakeChange(merged.lastVisit, before.lastVisit, now.lastVisit);
  if (stored.linesLeft >= 0 && before.linesLeft >= 0 && now.linesLeft >= 0) {
    // Lines spent here come off what is left after the other nodes'.
    const int spent = before.linesLeft - now.linesLeft;
    merged.linesLeft = static_cast<std::int16_t>(std::max(0, stored.linesLeft - spent));
  } else {
    merged.linesLeft = now.linesLeft;
  }
  return merged;
}

// The index entry as it stands with the record's names.
UserIndexRecord NamesOf(UserIndexRecord index, const UserRecord& user) {
  index.handle = CutText(user.handle, kUserNameChars);
  index.realName = CutText(user.realName, kUserNameChars);
  return index;
}

// The entry names its record's caller under a handle the record no longer
// holds: its writer stopped between the record and the entry. A record of
// another real name is no such half-write (a zero-filled gap, a number
// two nodes took at once) and mends nothing.
bool IsBehind(const UserIndexRecord& index, const UserRecord& user) {
  const UserIndexRecord names = NamesOf(index, user);
  return names.realName == index.realName && names.handle != index.handle;
}

}  // namespace

UserFile::UserFile(Platform& platform, LocalWriter& local, Logs& logs, Settings& settings,
                   const DropFile& drop, NodeFile& nodes)
    : platform_(platform),
      local_(local),
      logs_(logs),
      settings_(settings),
      drop_(drop),
      nodes_(nodes),
      index_path_(WithBackslash(settings.dataPath) + "NTRBUSER.IDX"),
      data_path_(WithBackslash(settings.dataPath) + "NTRBUSER.DTA") {}

void UserFile::Open(ShutdownChain& chain) {
  chain_ = &chain;
  chain.Register(ShutdownHandler{
      .unit = "user file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = [this](const PendingError& error) { Release(error); },
      .after_report = nullptr,
  });
  first_visit_ = false;
  caller_ = UserRecord{};
  caller_index_ = -1;
  Close();
  OpenFile(index_path_, &index_);
  OpenFile(data_path_, &data_);
  // The look-up, the read and the stamp below are one moment of the start:
  // a file replaced during it is as one replaced just after. Later steps
  // open the files again as always.
  struct StartOpening {
    explicit StartOpening(bool& held) : held_(held) { held_ = true; }
    ~StartOpening() { held_ = false; }
    bool& held_;
  } start_opening(opened_for_start_);

  NodeRecord& node = nodes_.own();
  std::int32_t i = FindUser(node.realName, "");
  if (i == -1) {
    AddUser(NewCaller());
    i = FindUser(node.realName, "");
    first_visit_ = true;
  }
  caller_index_ = i;
  UserRecord stored;
  if (!ReadStoredUser(i, &stored)) {
    // The record was cut short by a damaged file: the caller starts over,
    // and the write below makes the file whole again.
    stored = NewCaller();
    first_visit_ = true;
  }
  caller_ = ShownUser(stored);

  if (settings_.linesLeft >= 0) {
    // What was left at the end of an earlier session today carries over; a
    // stored "no limit" does not undo a limit that applies now.
    const bool same_day = DaysBetween(caller_.lastVisit, node.enteredAt) == 0;
    settings_.linesLeft =
        same_day && caller_.linesLeft >= 0 ? caller_.linesLeft : settings_.dailyLineLimit;
  }
  caller_.lastVisit = StampNow(platform_.clock().Now());
  caller_.linesLeft = settings_.linesLeft;
  stored_caller_ = Merged(stored, ShownUser(stored), caller_);
  WriteUser(i, stored_caller_);

  if (!caller_.handle.empty()) {
    node.userName = caller_.handle;
  }
  node.gender = caller_.gender;
  node.preference = caller_.preference;
  nodes_.WriteOwn();
}

UserRecord UserFile::NewCaller() {
  const NodeRecord& node = nodes_.own();
  UserRecord user;
  user.handle = node.userName;
  user.realName = node.realName;
  user.location = CutText(drop_.Line(door_sys::kLocation), kLocationChars);
  user.age = drop_.age;
  user.linesLeft = settings_.linesLeft;
  return user;
}

void UserFile::OpenFile(const std::string& path, std::unique_ptr<RandomFile>* file) {
  FileSystem& files = platform_.files();
  FileSystem::Presence found = files.Look(path);
  if (!found.present) {
    const std::string text = "CREATING " + found.host_path;
    local_.WriteLine(text);
    logs_.LogActivity(text);
    std::unique_ptr<RandomFile> created;
    // Callers' names, ages and answers: not for everybody on the host.
    logs_.CheckOpened(files.OpenShared(path, true, &created, FileMode::kPrivate), path);
    found.host_path = files.HostPath(path);
  }
  local_.WriteLine("Opening " + found.host_path);
  logs_.CheckOpened(files.OpenShared(path, false, file), path);
}

void UserFile::Reopen() {
  // Closing and opening again is how this node has always made sure it
  // sees what other nodes added or rewrote meanwhile.
  if (opened_for_start_) {
    return;
  }
  Close();
  FileSystem& files = platform_.files();
  logs_.CheckOpened(files.OpenShared(index_path_, false, &index_), index_path_);
  logs_.CheckOpened(files.OpenShared(data_path_, false, &data_), data_path_);
}

void UserFile::Close() {
  index_.reset();
  data_.reset();
}

std::int64_t UserFile::RecordCount(RandomFile& file, std::size_t record_size) {
  std::uint64_t size = 0;
  CheckIo(file.Size(&size));
  return static_cast<std::int64_t>(size / record_size);
}

UserIndexRecord UserFile::ReadIndex(std::int32_t i) {
  UserIndexBytes bytes;
  CheckIo(index_->ReadAt(Offset(i, kUserIndexRecordSize), bytes.data(), bytes.size()));
  return DecodeUserIndexRecord(bytes);
}

std::int32_t UserFile::FindUser(std::string_view real_name, std::string_view handle) {
  Reopen();
  return SearchIndex(real_name, handle);
}

std::int32_t UserFile::SearchIndex(std::string_view real_name, std::string_view handle) {
  // A lookup compares only the half it was given: by real name when no
  // handle is given (an empty real name included, so that a caller whose
  // BBS name is empty finds their own record again), by handle when no real
  // name is. An empty half never matches, or an empty handle would match
  // every lookup.
  const bool by_real_name = !real_name.empty() || handle.empty();
  const bool by_handle = !handle.empty();
  const std::string wanted_real = ComparedName(real_name);
  const std::string wanted_handle = ComparedName(handle);
  const std::int64_t count = RecordCount(*index_, kUserIndexRecordSize);
  for (std::int32_t i = 0; i < count; ++i) {
    const UserIndexRecord index = ReadIndex(i);
    if ((by_real_name && ComparedName(index.realName) == wanted_real) ||
        (by_handle && ComparedName(index.handle) == wanted_handle)) {
      return i;
    }
  }
  return -1;
}

void UserFile::WriteIndex(std::int32_t i, const UserIndexRecord& index) {
  const UserIndexBytes bytes = EncodeUserIndexRecord(index);
  CheckIo(index_->WriteAt(Offset(i, kUserIndexRecordSize), bytes.data(), bytes.size()));
}

bool UserFile::ReadRecord(std::int32_t record_number, UserRecord* user) {
  UserBytes bytes;
  const int result =
      data_->ReadAt(Offset(record_number, kUserRecordSize), bytes.data(), bytes.size());
  if (result == dos::kReadFault) {
    return false;  // not whole: the file ends inside it or before it
  }
  CheckIo(result);
  *user = DecodeUserRecord(bytes);
  return true;
}

void UserFile::WriteRecord(std::int32_t record_number, const UserRecord& user) {
  const UserBytes bytes = EncodeUserRecord(user);
  CheckIo(data_->WriteAt(Offset(record_number, kUserRecordSize), bytes.data(), bytes.size()));
}

std::int32_t UserFile::NextRecordNumber() {
  // One past the highest number in use: a data file that lost its tail
  // must not hand a new caller the record an index entry still points to.
  std::int64_t next = RecordCount(*data_, kUserRecordSize);
  const std::int64_t count = RecordCount(*index_, kUserIndexRecordSize);
  for (std::int32_t i = 0; i < count; ++i) {
    next = std::max<std::int64_t>(next, std::int64_t{ReadIndex(i).recordNumber} + 1);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(next, INT32_MAX));
}

template <typename Work>
void UserFile::Locked(Work work) {
  Reopen();
  {
    std::optional<RangeLock> lock;
    TakeLock(&lock);
    work();
    lock->Release();
  }
  Reopen();
}

void UserFile::TakeLock(std::optional<RangeLock>* lock) {
  for (int waited_ms = 0;; waited_ms += kLockRetryMs) {
    lock->emplace(*index_, kUserLockOffset, kUserLockLength, RangeLock::Wait::kNot);
    if ((*lock)->held()) {
      return;
    }
    lock->reset();
    if (waited_ms >= kLockGiveUpMs) {
      logs_.LogError("Another node kept " + platform_.files().HostPath(index_path_) +
                     " locked for " + NumberText(kLockGiveUpMs / 1000) + " seconds.");
      StopWithError(dos::kLockViolation);
    }
    if (waited_ms == kHeldUpAfterMs && held_up_notice_) {
      held_up_notice_();
    }
    // The screen stays painted; keys wait in their buffers.
    platform_.console().Refresh();
    platform_.clock().PauseMs(kLockRetryMs);
  }
}

UserIndexRecord UserFile::EntryOf(std::int32_t i) {
  UserIndexRecord index = ReadIndex(i);
  // A damaged index entry must not send the record to a wild offset.
  if (index.recordNumber < 0) {
    StopWithError(dos::kReadFault);
  }
  return index;
}

void UserFile::Store(std::int32_t i, UserIndexRecord index, const UserRecord& user) {
  // The record first: a node killed between the two writes leaves an entry
  // that disagrees with its record, and the next reader mends the entry
  // from the record (MendedEntry). The other order would leave a record
  // that no reader can tell is behind its entry.
  WriteRecord(index.recordNumber, user);
  WriteIndex(i, NamesOf(index, user));
  logs_.LogActivity("User Record #" + NumberText(i) + " Written: " + CleanText(user.handle));
}

UserIndexRecord UserFile::MendedEntry(std::int32_t i) {
  const UserIndexRecord index = ReadIndex(i);
  UserRecord user;
  if (index.recordNumber < 0 || !ReadRecord(index.recordNumber, &user)) {
    return index;  // no whole record to mend it from
  }
  if (!IsBehind(index, user)) {
    return index;
  }
  UserIndexRecord mended = index;
  mended.handle = NamesOf(index, user).handle;
  logs_.LogActivity("Index #" + NumberText(i) + " mended from User Record #" +
                    NumberText(index.recordNumber) + ": " + mended.handle);
  // Only the handle's bytes: the rest of the entry stays as it was.
  const UserIndexBytes bytes = EncodeUserIndexRecord(mended);
  CheckIo(index_->WriteAt(Offset(i, kUserIndexRecordSize) + user_index_field::kHandle,
                          bytes.data() + user_index_field::kHandle, 1 + kUserNameChars));
  return mended;
}

bool UserFile::IsOwnEntry(std::int32_t i, const UserIndexRecord& index) const {
  // Records are found by real name, so an entry with the caller's real
  // name is the caller's too (a second record an older node made).
  return i == caller_index_ || ComparedName(index.realName) == ComparedName(caller_.realName);
}

std::int32_t UserFile::OtherHolderOf(std::string_view handle) {
  const std::string wanted = ComparedName(handle);
  const std::int64_t count = RecordCount(*index_, kUserIndexRecordSize);
  for (std::int32_t i = 0; i < count; ++i) {
    const UserIndexRecord index = MendedEntry(i);
    if (!IsOwnEntry(i, index) && ComparedName(index.handle) == wanted) {
      return i;
    }
  }
  return -1;
}

void UserFile::AddUser(const UserRecord& user) {
  // Two nodes adding at once would both take the same record numbers; the
  // lock makes counting and writing one step.
  Locked([&] {
    UserIndexRecord index = NamesOf({}, user);
    index.recordNumber = NextRecordNumber();
    logs_.LogActivity("Adding User Record #" + NumberText(index.recordNumber) + ": " +
                      user.realName);
    WriteRecord(index.recordNumber, user);
    const auto index_number = static_cast<std::int32_t>(RecordCount(*index_, kUserIndexRecordSize));
    logs_.LogActivity("Adding Index #" + NumberText(index_number) + "...");
    WriteIndex(index_number, index);
  });
}

bool UserFile::ReadUser(std::int32_t i, UserRecord* user) {
  UserRecord stored;
  if (!ReadStoredUser(i, &stored)) {
    return false;
  }
  *user = ShownUser(stored);
  return true;
}

bool UserFile::ReadStoredUser(std::int32_t i, UserRecord* user) {
  if (i < 0) {
    return false;
  }
  Reopen();
  const UserIndexRecord index = EntryOf(i);
  if (!ReadRecord(index.recordNumber, user)) {
    return false;
  }
  if (IsBehind(index, *user)) {
    // Behind its record (a writer died between the two), or a writer is at
    // it now: under the lock that writer has finished.
    Locked([&] { MendedEntry(i); });
  }
  return true;
}

void UserFile::WriteUser(std::int32_t i, const UserRecord& user) {
  if (i < 0) {
    return;
  }
  Reopen();
  Store(i, EntryOf(i), user);
  Reopen();
}

bool UserFile::ClaimHandle(std::string_view handle) {
  if (handle.empty()) {
    return false;
  }
  bool claimed = false;
  Locked([&] {
    if (OtherHolderOf(handle) >= 0) {
      return;
    }
    claimed = true;
    if (caller_index_ < 0) {
      return;  // no entry of the caller's to hold it: free is all there is to know
    }
    const UserIndexRecord index = EntryOf(caller_index_);
    UserRecord stored;
    if (!ReadRecord(index.recordNumber, &stored)) {
      stored = stored_caller_;  // cut short: this session's copy makes it whole
    }
    stored.handle = CutText(handle, kUserNameChars);
    Store(caller_index_, index, stored);
    // Stored now: a later save keeps it unless the caller changes it again.
    stored_caller_.handle = stored.handle;
  });
  return claimed;
}

void UserFile::SaveCaller() {
  caller_.linesLeft = settings_.linesLeft;
  if (caller_index_ < 0) {
    return;
  }
  Locked([&] {
    const UserRecord shown = ShownUser(stored_caller_);
    if (caller_.handle != shown.handle && !caller_.handle.empty() &&
        OtherHolderOf(caller_.handle) >= 0) {
      // A handle this session gave up by a claim, taken by another caller
      // since: it is not taken back, the claimed one stays.
      caller_.handle = shown.handle;
    }
    const UserIndexRecord index = EntryOf(caller_index_);
    UserRecord stored;
    if (!ReadRecord(index.recordNumber, &stored)) {
      stored = stored_caller_;  // cut short: this session's copy makes it whole
    }
    stored_caller_ = Merged(stored, shown, caller_);
    caller_ = ShownUser(stored_caller_);
    Store(caller_index_, index, stored_caller_);
  });
  if (settings_.linesLeft >= 0 && caller_.linesLeft >= 0) {
    settings_.linesLeft = caller_.linesLeft;
  }
}

void UserFile::Release(const PendingError& error) {
  if (is_open() && !dos::IsDiskErrorCode(error.code)) {
    try {
      SaveCaller();
    } catch (const StopProgram&) {
      // The chain reports the error; the caller also hears what it means
      // for them.
      if (chain_ != nullptr) {
        chain_->TellCaller(kNotSavedText);
      }
      Close();
      throw;
    }
  }
  Close();
}

}  // namespace nb

// The user file NTRBUSER.DTA and its index NTRBUSER.IDX: every caller's
// stored profile, found by real name at start-up, kept in memory for the
// session (the CallerUser) and written back when it changes and at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "log/stop.h"
#include "platform/platform.h"
#include "shared/range_lock.h"
#include "shared/user_format.h"

namespace nb {

class LocalWriter;
class Logs;
class NodeFile;
class ShutdownChain;
struct DropFile;
struct Settings;

class UserFile {
 public:
  // The caller's lines left are settings.linesLeft: Open sets them from the
  // stored record, the shutdown handler stores them back.
  UserFile(Platform& platform, LocalWriter& local, Logs& logs, Settings& settings,
           const DropFile& drop, NodeFile& nodes);

  // Start-up, after the node file: registers the shutdown handler, creates
  // missing files empty, finds the caller by real name or adds a record
  // (a first visit), carries the day's line allowance over, stamps the
  // visit and puts the record's handle, gender and preference into the
  // node's record.
  void Open(ShutdownChain& chain);

  // The first index record whose real name or handle equals the given one
  // as shown (CleanText), ignoring the letter case of a..z; -1 when none. Only the halves given
  // are compared: with no handle the real name (even an empty one), with
  // no real name the handle; an empty handle is never searched for.
  std::int32_t FindUser(std::string_view real_name, std::string_view handle);
  // Appends the record and its index record, under the append lock. The
  // new record's number is one past the highest that the data file or any
  // index entry uses.
  void AddUser(const UserRecord& user);
  // Index record i's UserRecord as shown (ShownUser); false, with `user`
  // untouched, when i is negative or the record is not whole in the data
  // file (cut short by a damaged file: it reads as no record). An entry
  // found behind its record is mended, under the lock.
  bool ReadUser(std::int32_t i, UserRecord* user);
  // Rewrites index record i's names and its UserRecord, texts byte for
  // byte as given; nothing when i is negative.
  void WriteUser(std::int32_t i, const UserRecord& user);

  // Takes a handle for the caller, unless another caller holds it (the
  // caller's own entries never count): the look-up and the caller's record
  // and index entry taking it are one step under the lock, so two nodes
  // never both get one handle. Every way of choosing a handle goes through
  // here. The look-up reads each entry's record too and mends entries left
  // behind their records, since an entry a killed node left behind would
  // not show the handle its record already holds.
  bool ClaimHandle(std::string_view handle);

  // Stores the caller's lines left into the CallerUser and writes back
  // what this session changed of it over the record as stored now, under
  // the lock: the same caller on another node keeps their own edits, and
  // the lines spent on both add up. The CallerUser becomes the merged
  // record. A handle changed otherwise than by a claim (one given back)
  // is checked as a claim is, and stays as stored when another caller
  // holds it.
  void SaveCaller();

  // No node waits without end for another that holds the user file's lock
  // (one stopped by the sysop, say): after a few seconds `notice` tells
  // the caller why nothing happens, and after half a minute the wait ends.
  void SetHeldUpNotice(std::function<void()> notice) { held_up_notice_ = std::move(notice); }

  // The caller's record as shown; what the session changes in it is
  // stored, every other text keeps its stored bytes.
  UserRecord& caller() { return caller_; }
  const UserRecord& caller() const { return caller_; }
  std::int32_t caller_index() const { return caller_index_; }
  bool first_visit() const { return first_visit_; }
  bool is_open() const { return index_ != nullptr && data_ != nullptr; }

  // The shutdown handler's work: writes the caller back unless the pending
  // code is a disk error, then closes both files.
  void Release(const PendingError& error);

 private:
  // A first visit's record, from the drop file and the node's record.
  UserRecord NewCaller();
  void OpenFile(const std::string& path, std::unique_ptr<RandomFile>* file);
  void Reopen();
  std::int64_t RecordCount(RandomFile& file, std::size_t record_size);
  // ReadUser with the texts as stored.
  bool ReadStoredUser(std::int32_t i, UserRecord* user);
  UserIndexRecord ReadIndex(std::int32_t i);
  void WriteIndex(std::int32_t i, const UserIndexRecord& index);
  // Index entry i, whose record is read or written next; a damaged entry
  // stops the program.
  UserIndexRecord EntryOf(std::int32_t i);
  // Writes the user into entry i's record, then the names into the entry.
  void Store(std::int32_t i, UserIndexRecord index, const UserRecord& user);
  // Entry i, its handle first mended from its record when a writer left it
  // behind; under the lock.
  UserIndexRecord MendedEntry(std::int32_t i);
  // Entry i is this caller's: their own, or another of their real name.
  bool IsOwnEntry(std::int32_t i, const UserIndexRecord& index) const;
  // The first entry of another caller holding the handle (any letter
  // case), every entry mended on the way; -1 when none. Under the lock.
  std::int32_t OtherHolderOf(std::string_view handle);
  // Runs `work` under the user file's lock on freshly opened files, so that
  // what other nodes wrote is seen. Nothing in it may open the files again:
  // closing a descriptor of the file drops the lock.
  template <typename Work>
  void Locked(Work work);
  // Takes the lock in bounded steps (see SetHeldUpNotice); a lock held
  // past the limit stops the program with the lock-violation code.
  void TakeLock(std::optional<RangeLock>* lock);
  // FindUser without opening the files again, for use under the lock.
  std::int32_t SearchIndex(std::string_view real_name, std::string_view handle);
  bool ReadRecord(std::int32_t record_number, UserRecord* user);
  void WriteRecord(std::int32_t record_number, const UserRecord& user);
  std::int32_t NextRecordNumber();
  void Close();

  Platform& platform_;
  LocalWriter& local_;
  Logs& logs_;
  Settings& settings_;
  const DropFile& drop_;
  NodeFile& nodes_;
  std::string index_path_;
  std::string data_path_;
  std::unique_ptr<RandomFile> index_;
  std::unique_ptr<RandomFile> data_;
  // While Open runs: its steps follow one another at once and share the
  // files it opened, instead of each opening them again.
  bool opened_for_start_ = false;
  UserRecord caller_;
  // The caller's record as this session last read or wrote it, texts as
  // stored: what differs from it as shown in caller_ is what this session
  // changed.
  UserRecord stored_caller_;
  std::int32_t caller_index_ = -1;
  bool first_visit_ = false;
  std::function<void()> held_up_notice_;
  ShutdownChain* chain_ = nullptr;
};

}  // namespace nb

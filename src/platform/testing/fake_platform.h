// In-memory host layer for unit tests: a clock that moves only when told, a
// file system with the real one's lookup rules, fault injection and a record
// of every access, a console whose keys are typed by the test, and a
// platform tying them together.
//
//   FakePlatform host;
//   host.SetEnv("NBDRIVE_C", "/bbs");
//   host.files().SetFile("C:\\CHAT\\NATTERBY.CFG", "...");
//   host.console().TypeExtended(60);                 // F2
//   host.files().FailNextWrite(dos::kWriteFault);
//   host.clock().AdvanceTicks(4368);
//
// Every object a fake hands out (open files) refers back to its fake, which
// must outlive them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"
#include "platform/platform.h"

namespace nb {

class FakeClock : public Clock {
 public:
  // Starts at Monday 5 January 2026, 12:00:00.00.
  FakeClock();

  DateTime Now() override;
  // Advances the time by the pause and records it.
  void PauseMs(int milliseconds) override;

  void Set(const DateTime& when);
  void Advance(std::int64_t milliseconds);
  // Moves on to the first hundredth at which the BIOS-style tick count has
  // grown by n (across midnight too). The count grows by 18 or 19 at some
  // whole seconds, so it is "at least n" where exactly n is never shown.
  void AdvanceTicks(std::uint32_t n);

  const std::vector<int>& pauses() const { return pauses_; }
  void ClearPauses() { pauses_.clear(); }

 private:
  using Time = std::chrono::sys_time<std::chrono::milliseconds>;
  Time now_;
  std::vector<int> pauses_;
};

class FakeFileSystem : public FileSystem {
 public:
  struct Access {
    enum class Kind { kOpen, kRead, kWrite, kAppend, kSize, kLock, kUnlock, kReadLines, kReadAll };
    Kind kind;
    std::string path;  // resolved host path
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    int result = 0;
  };

  // Drive prefixes map through env (NBDRIVE_x); the current directory is "/".
  explicit FakeFileSystem(EnvLookup env = {});
  ~FakeFileSystem() override;

  // FileSystem.
  bool IsPresent(const std::string& name) override;
  FileKind KindOf(const std::string& name) override;
  int OpenShared(const std::string& name, bool create, std::unique_ptr<RandomFile>* file,
                 FileMode mode = FileMode::kShared) override;
  int ReadLines(const std::string& name, std::vector<std::string>* lines) override;
  int ReadAll(const std::string& name, std::string* bytes) override;
  int OpenAppend(const std::string& name, std::unique_ptr<AppendFile>* file) override;
  std::string HostPath(const std::string& name) override;
  int CreateTemporary(const std::string& name, FileMode mode, std::string* temp_name,
                      std::unique_ptr<RandomFile>* file) override;
  int PublishTemporary(const std::string& temp_name, const std::string& name) override;
  int Remove(const std::string& name) override;
  bool IsLink(const std::string& name) override;

  // The tree. A directory exists when it is the root, the current
  // directory, was added, or holds a file; a file can only be created by the
  // program in a directory that exists (else 3). The test verbs create
  // what they need.
  void SetCurrentDirectory(const std::string& host_dir);
  void AddDirectory(const std::string& name);
  // Replaces the bytes of the file found by this name (any case), or makes
  // it with the name as given.
  void SetFile(const std::string& name, std::string_view bytes);
  bool HasFile(const std::string& name);
  // The stored bytes; empty when there is no such file.
  std::string FileBytes(const std::string& name);
  // The stored spelling of the file's host path; empty when missing.
  std::string StoredName(const std::string& name);
  void RemoveFile(const std::string& name);
  // Cuts or zero-extends a file, as another process might.
  void Resize(const std::string& name, std::uint64_t size);
  void ShrinkSize(const std::string& name, std::uint64_t size) { Resize(name, size); }
  // A FIFO or device in place of a file: present, but no regular file.
  void SetSpecialFile(const std::string& name);
  // The mode a file was created with (kShared for the test's own files).
  FileMode ModeOf(const std::string& name);
  // Every file's host path, sorted.
  std::vector<std::string> Paths() const;
  // Opening this file for writing is denied (5).
  void SetReadOnly(const std::string& name, bool read_only = true);
  // A symbolic link stands at the name (to a file outside the tree): it
  // reads as present, and opening it for writing is refused with 5.
  void SetLink(const std::string& name);
  // Everything that would change the disk fails with 150.
  void SetWriteProtected(bool on) { write_protected_ = on; }

  // Faults. An empty name matches every file. Each "Next" fault fires once.
  void FailNextOpen(int code, const std::string& name = "");
  void FailNextRead(int code, const std::string& name = "");
  void FailNextWrite(int code, const std::string& name = "");
  void FailNextLock(int code, const std::string& name = "");
  // The nth write or append from now (1 = the next one) and every later one
  // fail with code, until ClearFaults.
  void FailWritesFrom(int nth, int code);
  // The nth call of the operation on the file from now (1 = the next one)
  // fails with code: only that call, or with from_then_on every later one
  // too, until ClearFaults. An empty name counts calls on every file.
  enum class FileOp { kOpen, kRead, kWrite, kSize, kLock };
  void FailCall(FileOp op, int nth, int code, bool from_then_on = false,
                const std::string& name = "");
  void ClearFaults();

  // Runs after every write that succeeds: for a test that lets another
  // node act at one exact moment, as a race would.
  void AfterWrite(std::function<void(const Access&)> hook) { after_write_ = std::move(hook); }

  // What the program did, in order.
  const std::vector<Access>& accesses() const { return accesses_; }
  std::vector<Access> AccessesTo(const std::string& name);
  void ClearAccesses() { accesses_.clear(); }
  // Open handles and held byte-range locks on a file.
  int OpenCount(const std::string& name);
  int LocksHeld(const std::string& name);

 private:
  class Tree;
  class SharedFile;
  class Appender;
  struct Data;
  struct Fault {
    int code = 0;
    std::string path;     // empty: any
    int pass = 0;         // matching calls that succeed before it fires
    bool sticky = false;  // fires on every matching call once due
  };

  ResolvedName Resolve(const std::string& name);
  std::shared_ptr<Data> Find(const std::string& name);
  std::shared_ptr<Data> Create(const ResolvedName& where, FileMode mode = FileMode::kShared);
  bool DirectoryExists(const std::string& path) const;
  // Takes a pending fault for this path; 0 when none fires.
  int TakeFault(std::vector<Fault>* faults, const std::string& path);
  int TakeWriteFault(const std::string& path);
  int Record(Access::Kind kind, const std::string& path, std::uint64_t offset, std::uint64_t length,
             int result);

  EnvLookup env_;
  std::string current_dir_ = "/";
  std::map<std::string, std::shared_ptr<Data>> files_;
  std::set<std::string> directories_;
  bool write_protected_ = false;
  int temporaries_ = 0;
  std::vector<Fault> open_faults_;
  std::vector<Fault> read_faults_;
  std::vector<Fault> write_faults_;
  std::vector<Fault> lock_faults_;
  std::vector<Fault> size_faults_;
  std::vector<Access> accesses_;
  std::function<void(const Access&)> after_write_;
};

class FakeConsole : public Console {
 public:
  Screen& screen() override { return screen_; }
  void Refresh() override { ++refreshes_; }
  bool KeyWaiting() override { return !keys_.empty(); }
  std::uint8_t ReadKey() override;
  std::uint8_t PeekKey() override { return keys_.empty() ? 0 : keys_.front(); }
  bool headless() const override { return headless_; }

  // Keys the sysop types, byte by byte; an extended key is 0 and its scan
  // code (F1 59 .. F10 68).
  void TypeKeys(std::string_view bytes);
  void TypeExtended(std::uint8_t scan_code);
  std::size_t keys_pending() const { return keys_.size(); }

  void SetHeadless(bool headless) { headless_ = headless; }
  int refreshes() const { return refreshes_; }
  std::string ScreenRow(int row) const { return screen_.RowText(row); }

 private:
  Screen screen_;
  std::deque<std::uint8_t> keys_;
  bool headless_ = true;  // as the real one before OpenConsole
  int refreshes_ = 0;
};

// What the bells of a FakePlatform heard: who listens, and each ring.
struct FakeBellTower {
  std::set<std::string> listened;
  // Every Listen(bell, true), in order: each makes a missing bell.
  std::vector<std::string> made;
  std::vector<std::string> rung;
  std::vector<std::string> removed;
  // What TakeGone answers once: set, as a clean-up of the directory would.
  bool gone = false;
  // What TakeRung answers: by default every pass looks at the ring, as
  // where rings cannot be seen.
  bool always_rung = true;
  bool rung_since_taken = false;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  FakeClock& clock() override { return clock_; }
  FakeFileSystem& files() override { return files_; }
  FakeConsole& console() override { return console_; }
  // Records the call; the console stops being headless unless
  // SetConsoleTargetHeadless(true) (NBCONSOLE=none) was asked for.
  void OpenConsole(bool caller_line_uses_stdio) override;
  std::string GetEnv(const std::string& name) override;
  // Every node on one fake shares its machine, until SetMachineId.
  std::uint64_t MachineId() override { return machine_id_; }
  void SetMachineId(std::uint64_t id) { machine_id_ = id; }
  void WatchDirectory(const std::string& name) override;
  // A file watched with false leaves watched_directories().
  void WatchFile(const std::string& name, bool watch) override;
  // Bells that record into bells(); with SetBellsMissing(true) there are
  // none, as on a host where the directory cannot be made.
  std::unique_ptr<Bells> OpenBells(const std::string& directory, std::string* why) override;
  void SetBellsMissing(bool missing) { bells_missing_ = missing; }
  FakeBellTower& bells() { return bells_; }
  void HoldCallerInput(bool held) override { caller_input_held_ = held; }
  bool caller_input_held() const { return caller_input_held_; }
  // Returns at once when a key is waiting, unless the caller's input is
  // held (the keys then wait as the real ones do). Otherwise runs the wait hook,
  // which may type keys, change files or move the clock; unless it returns
  // true ("woken early, time already set"), the clock advances by
  // max_milliseconds. Every wait is recorded.
  void WaitForEvent(int max_milliseconds) override;
  void DiagnosticLine(std::string_view text) override;
  bool HangupRequested() override { return !hangup_cause_.empty(); }
  std::string HangupCause() override { return hangup_cause_; }
  // As if the BBS sent the signal.
  void Hangup(const std::string& cause = "SIGHUP") { hangup_cause_ = cause; }

  void SetEnv(const std::string& name, const std::string& value);
  void UnsetEnv(const std::string& name);
  void SetConsoleTargetHeadless(bool headless) { target_headless_ = headless; }
  void SetWaitHook(std::function<bool(int max_milliseconds)> hook) { wait_hook_ = std::move(hook); }

  bool console_opened() const { return console_opened_; }
  bool console_opened_with_caller_on_stdio() const { return caller_on_stdio_; }
  const std::vector<std::string>& watched_directories() const { return watched_; }
  const std::vector<int>& waits() const { return waits_; }
  const std::vector<std::string>& diagnostics() const { return diagnostics_; }

 private:
  std::map<std::string, std::string> env_;
  std::uint64_t machine_id_ = 0x4e41545445524259u;
  FakeClock clock_;
  FakeFileSystem files_;
  FakeConsole console_;
  bool target_headless_ = false;
  std::string hangup_cause_;
  bool console_opened_ = false;
  bool caller_on_stdio_ = false;
  std::function<bool(int)> wait_hook_;
  std::vector<std::string> watched_;
  FakeBellTower bells_;
  bool bells_missing_ = false;
  bool caller_input_held_ = false;
  std::vector<int> waits_;
  std::vector<std::string> diagnostics_;
};

}  // namespace nb

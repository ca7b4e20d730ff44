// The in-memory file system of the fake host (fake_platform.h): the real
// one's lookup rules (drive prefixes, any letter case), fault injection by
// name or by the nth call, and a record of every access, so that a test can
// say what the program read and wrote.
//
//   FakeFileSystem files;
//   files.SetFile("/bbs/NODE.DAT", bytes);
//   files.FailCall(FakeFileSystem::FileOp::kWrite, 2, dos::kWriteFault);
//   EXPECT_EQ(files.AccessesTo("/bbs/NODE.DAT").size(), 1u);
//
// The files it opens refer back to it, which must outlive them.
#pragma once

#include <cstdint>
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

}  // namespace nb

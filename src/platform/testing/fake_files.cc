#include "platform/testing/fake_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos_error.h"
#include "platform/text_lines.h"

namespace nb {

struct FakeFileSystem::Data {
  struct HeldLock {
    const void* owner;
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::string bytes;
  FileMode mode = FileMode::kShared;
  bool special = false;  // a FIFO or a device
  bool read_only = false;
  bool link = false;  // a symbolic link at the name
  int open_count = 0;
  std::vector<HeldLock> locks;
};

class FakeFileSystem::Tree : public DirectoryTree {
 public:
  explicit Tree(const FakeFileSystem& fs) : fs_(fs) {}

  Kind KindOf(const std::string& path) override {
    if (fs_.files_.count(path) != 0) {
      return Kind::kFile;
    }
    return fs_.DirectoryExists(path) ? Kind::kDirectory : Kind::kMissing;
  }

  bool List(const std::string& directory, std::vector<std::string>* names) override {
    if (!fs_.DirectoryExists(directory)) {
      return false;
    }
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    std::set<std::string> found;
    auto take = [&](const std::string& path) {
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
        found.insert(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size()));
      }
    };
    for (const auto& [path, data] : fs_.files_) {
      take(path);
    }
    for (const std::string& path : fs_.directories_) {
      take(path);
    }
    names->assign(found.begin(), found.end());
    return true;
  }

 private:
  const FakeFileSystem& fs_;
};

class FakeFileSystem::SharedFile : public RandomFile {
 public:
  SharedFile(FakeFileSystem& fs, std::shared_ptr<Data> data, std::string path)
      : fs_(fs), data_(std::move(data)), path_(std::move(path)) {
    ++data_->open_count;
  }
  ~SharedFile() override {
    --data_->open_count;
    // A lock dies with the open file that held it.
    std::erase_if(data_->locks, [this](const Data::HeldLock& lock) { return lock.owner == this; });
  }

  int ReadAt(std::uint64_t offset, void* out, std::size_t n) override {
    int code = fs_.TakeFault(&fs_.read_faults_, path_);
    if (code == 0) {
      const std::string& bytes = data_->bytes;
      const std::uint64_t available = offset < bytes.size() ? bytes.size() - offset : 0;
      const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(available, n));
      if (copied > 0) {
        std::memcpy(out, bytes.data() + offset, copied);
      }
      code = copied == n ? dos::kOk : dos::kReadFault;
    }
    return fs_.Record(Access::Kind::kRead, path_, offset, n, code);
  }

  int WriteAt(std::uint64_t offset, const void* in, std::size_t n) override {
    int code = fs_.TakeWriteFault(path_);
    if (code == 0) {
      std::string& bytes = data_->bytes;
      if (bytes.size() < offset + n) {
        bytes.resize(offset + n, '\0');
      }
      if (n > 0) {
        std::memcpy(bytes.data() + offset, in, n);
      }
    }
    const int result = fs_.Record(Access::Kind::kWrite, path_, offset, n, code);
    if (code == 0 && fs_.after_write_) {
      // A copy: the hook may replace itself.
      const auto hook = fs_.after_write_;
      hook(fs_.accesses_.back());
    }
    return result;
  }

  int Size(std::uint64_t* size) override {
    const int code = fs_.TakeFault(&fs_.size_faults_, path_);
    *size = code == 0 ? data_->bytes.size() : 0;
    return fs_.Record(Access::Kind::kSize, path_, 0, *size, code);
  }

  int Lock(std::uint64_t offset, std::uint64_t length) override {
    int code = fs_.TakeFault(&fs_.lock_faults_, path_);
    if (code == 0) {
      // Another open file holding an overlapping lock would block a real
      // process for ever; in one test process that is a fault, so say so.
      if (HeldElsewhere(offset, length)) {
        code = dos::kAccessDenied;
      }
    }
    if (code == 0) {
      data_->locks.push_back({this, offset, length});
    }
    return fs_.Record(Access::Kind::kLock, path_, offset, length, code);
  }

  int Unlock(std::uint64_t offset, std::uint64_t length) override {
    std::erase_if(data_->locks, [&](const Data::HeldLock& lock) {
      return lock.owner == this && lock.offset == offset && lock.length == length;
    });
    return fs_.Record(Access::Kind::kUnlock, path_, offset, length, dos::kOk);
  }

  int TryLock(std::uint64_t offset, std::uint64_t length) override {
    int code = fs_.TakeFault(&fs_.lock_faults_, path_);
    if (code == 0 && HeldElsewhere(offset, length)) {
      code = dos::kLockViolation;
    }
    if (code == 0) {
      data_->locks.push_back({this, offset, length});
    }
    return fs_.Record(Access::Kind::kLock, path_, offset, length, code);
  }

  int LockedElsewhere(std::uint64_t offset, std::uint64_t length, bool* locked) override {
    *locked = HeldElsewhere(offset, length);
    return dos::kOk;
  }

 private:
  bool HeldElsewhere(std::uint64_t offset, std::uint64_t length) const {
    return std::any_of(data_->locks.begin(), data_->locks.end(), [&](const Data::HeldLock& lock) {
      return lock.owner != this && Overlaps(lock, offset, length);
    });
  }

  // Length 0 reaches to the end of the file and beyond, as with fcntl.
  static bool Overlaps(const Data::HeldLock& lock, std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t lock_end = lock.length == 0 ? UINT64_MAX : lock.offset + lock.length;
    const std::uint64_t end = length == 0 ? UINT64_MAX : offset + length;
    return lock.offset < end && offset < lock_end;
  }

  FakeFileSystem& fs_;
  std::shared_ptr<Data> data_;
  std::string path_;
};

class FakeFileSystem::Appender : public AppendFile {
 public:
  Appender(FakeFileSystem& fs, std::shared_ptr<Data> data, std::string path)
      : fs_(fs), data_(std::move(data)), path_(std::move(path)) {
    ++data_->open_count;
  }
  ~Appender() override { --data_->open_count; }

  int Append(std::string_view bytes) override {
    const std::uint64_t at = data_->bytes.size();
    int code = fs_.TakeWriteFault(path_);
    if (code == 0) {
      data_->bytes.append(bytes);
    }
    return fs_.Record(Access::Kind::kAppend, path_, at, bytes.size(), code);
  }

 private:
  FakeFileSystem& fs_;
  std::shared_ptr<Data> data_;
  std::string path_;
};

FakeFileSystem::FakeFileSystem(EnvLookup env) : env_(std::move(env)) {
  directories_.insert("/");
}

FakeFileSystem::~FakeFileSystem() = default;

ResolvedName FakeFileSystem::Resolve(const std::string& name) {
  Tree tree(*this);
  return ResolveLetterCase(HostFormOfName(name, env_, current_dir_), tree);
}

bool FakeFileSystem::DirectoryExists(const std::string& path) const {
  if (directories_.count(path) != 0) {
    return true;
  }
  const std::string prefix = path + "/";
  auto below = [&](const std::string& entry) {
    return entry.compare(0, prefix.size(), prefix) == 0;
  };
  auto file = files_.lower_bound(prefix);
  if (file != files_.end() && below(file->first)) {
    return true;
  }
  auto dir = directories_.lower_bound(prefix);
  return dir != directories_.end() && below(*dir);
}

std::shared_ptr<FakeFileSystem::Data> FakeFileSystem::Find(const std::string& name) {
  ResolvedName where = Resolve(name);
  auto it = files_.find(where.path);
  return where.exists && it != files_.end() ? it->second : nullptr;
}

std::shared_ptr<FakeFileSystem::Data> FakeFileSystem::Create(const ResolvedName& where,
                                                             FileMode mode) {
  auto data = std::make_shared<Data>();
  data->mode = mode;
  files_[where.path] = data;
  return data;
}

int FakeFileSystem::TakeFault(std::vector<Fault>* faults, const std::string& path) {
  for (auto it = faults->begin(); it != faults->end(); ++it) {
    if (!it->path.empty() && !SameNameIgnoringCase(it->path, path)) {
      continue;
    }
    if (it->pass > 0) {
      --it->pass;
      continue;
    }
    const int code = it->code;
    if (!it->sticky) {
      faults->erase(it);
    }
    return code;
  }
  return 0;
}

int FakeFileSystem::TakeWriteFault(const std::string& path) {
  if (int code = TakeFault(&write_faults_, path); code != 0) {
    return code;
  }
  return write_protected_ ? dos::kWriteProtected : dos::kOk;
}

int FakeFileSystem::Record(Access::Kind kind, const std::string& path, std::uint64_t offset,
                           std::uint64_t length, int result) {
  accesses_.push_back(Access{kind, path, offset, length, result});
  return result;
}

bool FakeFileSystem::IsPresent(const std::string& name) {
  return !name.empty() && Resolve(name).exists;
}

FileKind FakeFileSystem::KindOf(const std::string& name) {
  if (name.empty()) {
    return FileKind::kMissing;
  }
  const ResolvedName where = Resolve(name);
  if (!where.exists) {
    return FileKind::kMissing;
  }
  auto it = files_.find(where.path);
  if (it == files_.end()) {
    return FileKind::kDirectory;
  }
  return it->second->special ? FileKind::kOther : FileKind::kRegular;
}

int FakeFileSystem::OpenShared(const std::string& name, bool create,
                               std::unique_ptr<RandomFile>* file, FileMode mode) {
  file->reset();
  const ResolvedName where = Resolve(name);
  int code = TakeFault(&open_faults_, where.path);
  std::shared_ptr<Data> data;
  if (code == 0) {
    if (where.exists) {
      auto it = files_.find(where.path);
      if (it == files_.end()) {
        code = dos::kAccessDenied;  // a directory
      } else if (it->second->read_only || it->second->link) {
        code = dos::kAccessDenied;
      } else if (write_protected_) {
        code = dos::kWriteProtected;
      } else {
        data = it->second;
      }
    } else if (!where.parent_exists) {
      code = dos::kPathNotFound;
    } else if (!create) {
      code = dos::kFileNotFound;
    } else if (write_protected_) {
      code = dos::kWriteProtected;
    } else {
      data = Create(where, mode);
    }
  }
  if (data) {
    *file = std::make_unique<SharedFile>(*this, data, where.path);
  }
  return Record(Access::Kind::kOpen, where.path, 0, 0, code);
}

int FakeFileSystem::OpenAppend(const std::string& name, std::unique_ptr<AppendFile>* file) {
  file->reset();
  std::unique_ptr<RandomFile> shared;
  const ResolvedName where = Resolve(name);
  int code = TakeFault(&open_faults_, where.path);
  std::shared_ptr<Data> data;
  if (code == 0) {
    auto it = files_.find(where.path);
    if (where.exists && it == files_.end()) {
      code = dos::kAccessDenied;
    } else if (where.exists && (it->second->read_only || it->second->link)) {
      code = dos::kAccessDenied;
    } else if (write_protected_) {
      code = dos::kWriteProtected;
    } else if (where.exists) {
      data = it->second;
    } else if (!where.parent_exists) {
      code = dos::kPathNotFound;
    } else {
      data = Create(where);
    }
  }
  if (data) {
    *file = std::make_unique<Appender>(*this, data, where.path);
  }
  return Record(Access::Kind::kOpen, where.path, 0, 0, code);
}

int FakeFileSystem::ReadAll(const std::string& name, std::string* bytes) {
  bytes->clear();
  const ResolvedName where = Resolve(name);
  int code = TakeFault(&open_faults_, where.path);
  if (code == 0) {
    code = TakeFault(&read_faults_, where.path);
  }
  if (code == 0) {
    auto it = files_.find(where.path);
    if (!where.exists) {
      code = where.parent_exists ? dos::kFileNotFound : dos::kPathNotFound;
    } else if (it == files_.end() || it->second->special) {
      code = dos::kAccessDenied;
    } else {
      *bytes = it->second->bytes;
    }
  }
  return Record(Access::Kind::kReadAll, where.path, 0, bytes->size(), code);
}

int FakeFileSystem::ReadLines(const std::string& name, std::vector<std::string>* lines) {
  lines->clear();
  std::string bytes;
  const int code = ReadAll(name, &bytes);
  accesses_.back().kind = Access::Kind::kReadLines;
  if (code == 0) {
    *lines = SplitTextLines(bytes);
  }
  return code;
}

std::string FakeFileSystem::HostPath(const std::string& name) {
  return Resolve(name).path;
}

int FakeFileSystem::CreateTemporary(const std::string& name, FileMode mode, std::string* temp_name,
                                    std::unique_ptr<RandomFile>* file) {
  file->reset();
  temp_name->clear();
  const ResolvedName final_name = Resolve(name);
  const ResolvedName where = Resolve(final_name.path + ".new-" + std::to_string(++temporaries_));
  int code = TakeFault(&open_faults_, where.path);
  if (code == 0 && !where.parent_exists) {
    code = dos::kPathNotFound;
  } else if (code == 0 && write_protected_) {
    code = dos::kWriteProtected;
  }
  if (code == 0) {
    *temp_name = where.path;
    *file = std::make_unique<SharedFile>(*this, Create(where, mode), where.path);
  }
  return Record(Access::Kind::kOpen, where.path, 0, 0, code);
}

int FakeFileSystem::PublishTemporary(const std::string& temp_name, const std::string& name) {
  const ResolvedName where = Resolve(name);
  auto temp = files_.find(Resolve(temp_name).path);
  if (temp == files_.end()) {
    return dos::kFileNotFound;
  }
  int code = dos::kOk;
  if (where.exists) {
    code = dos::kFileExists;
  } else if (write_protected_) {
    code = dos::kWriteProtected;
  } else {
    files_[where.path] = temp->second;
  }
  files_.erase(temp);
  return code;
}

int FakeFileSystem::Remove(const std::string& name) {
  const ResolvedName where = Resolve(name);
  auto it = files_.find(where.path);
  if (!where.exists || it == files_.end()) {
    return where.exists ? dos::kAccessDenied : dos::kFileNotFound;
  }
  files_.erase(it);
  return dos::kOk;
}

void FakeFileSystem::SetSpecialFile(const std::string& name) {
  SetFile(name, "");
  Find(name)->special = true;
}

FileMode FakeFileSystem::ModeOf(const std::string& name) {
  auto data = Find(name);
  return data ? data->mode : FileMode::kShared;
}

std::vector<std::string> FakeFileSystem::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, data] : files_) {
    paths.push_back(path);
  }
  return paths;
}

void FakeFileSystem::SetCurrentDirectory(const std::string& host_dir) {
  AddDirectory(host_dir);
  current_dir_ = Resolve(host_dir).path;
}

void FakeFileSystem::AddDirectory(const std::string& name) {
  std::string path = Resolve(name).path;
  while (path.size() > 1) {
    directories_.insert(path);
    path = path.substr(0, path.rfind('/'));
    if (path.empty()) {
      path = "/";
    }
  }
}

void FakeFileSystem::SetFile(const std::string& name, std::string_view bytes) {
  const ResolvedName where = Resolve(name);
  auto it = files_.find(where.path);
  if (where.exists && it != files_.end()) {
    it->second->bytes.assign(bytes);
    return;
  }
  const std::size_t slash = where.path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    AddDirectory(where.path.substr(0, slash));
  }
  Create(where)->bytes.assign(bytes);
}

bool FakeFileSystem::HasFile(const std::string& name) {
  return Find(name) != nullptr;
}

std::string FakeFileSystem::FileBytes(const std::string& name) {
  auto data = Find(name);
  return data ? data->bytes : std::string();
}

std::string FakeFileSystem::StoredName(const std::string& name) {
  return Find(name) ? Resolve(name).path : std::string();
}

void FakeFileSystem::RemoveFile(const std::string& name) {
  // Open files keep their bytes, as on POSIX.
  files_.erase(Resolve(name).path);
}

void FakeFileSystem::Resize(const std::string& name, std::uint64_t size) {
  if (auto data = Find(name)) {
    data->bytes.resize(size, '\0');
  }
}

void FakeFileSystem::SetLink(const std::string& name) {
  SetFile(name, "");
  Find(name)->link = true;
}

bool FakeFileSystem::IsLink(const std::string& name) {
  const std::shared_ptr<Data> data = Find(name);
  return data != nullptr && data->link;
}

void FakeFileSystem::SetReadOnly(const std::string& name, bool read_only) {
  if (auto data = Find(name)) {
    data->read_only = read_only;
  }
}

void FakeFileSystem::FailNextOpen(int code, const std::string& name) {
  FailCall(FileOp::kOpen, 1, code, false, name);
}

void FakeFileSystem::FailNextRead(int code, const std::string& name) {
  FailCall(FileOp::kRead, 1, code, false, name);
}

void FakeFileSystem::FailNextWrite(int code, const std::string& name) {
  FailCall(FileOp::kWrite, 1, code, false, name);
}

void FakeFileSystem::FailNextLock(int code, const std::string& name) {
  FailCall(FileOp::kLock, 1, code, false, name);
}

void FakeFileSystem::FailWritesFrom(int nth, int code) {
  FailCall(FileOp::kWrite, nth, code, true);
}

void FakeFileSystem::FailCall(FileOp op, int nth, int code, bool from_then_on,
                              const std::string& name) {
  std::vector<Fault>* faults = nullptr;
  switch (op) {
    case FileOp::kOpen:
      faults = &open_faults_;
      break;
    case FileOp::kRead:
      faults = &read_faults_;
      break;
    case FileOp::kWrite:
      faults = &write_faults_;
      break;
    case FileOp::kSize:
      faults = &size_faults_;
      break;
    case FileOp::kLock:
      faults = &lock_faults_;
      break;
  }
  faults->push_back(
      {code, name.empty() ? "" : Resolve(name).path, std::max(nth, 1) - 1, from_then_on});
}

void FakeFileSystem::ClearFaults() {
  size_faults_.clear();
  open_faults_.clear();
  read_faults_.clear();
  write_faults_.clear();
  lock_faults_.clear();
}

std::vector<FakeFileSystem::Access> FakeFileSystem::AccessesTo(const std::string& name) {
  const std::string path = Resolve(name).path;
  std::vector<Access> found;
  for (const Access& access : accesses_) {
    if (SameNameIgnoringCase(access.path, path)) {
      found.push_back(access);
    }
  }
  return found;
}

int FakeFileSystem::OpenCount(const std::string& name) {
  auto data = Find(name);
  return data ? data->open_count : 0;
}

int FakeFileSystem::LocksHeld(const std::string& name) {
  auto data = Find(name);
  return data ? static_cast<int>(data->locks.size()) : 0;
}

}  // namespace nb

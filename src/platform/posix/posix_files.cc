#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/dos_error.h"
#include "platform/text_lines.h"

namespace nb {

namespace {

// The directory part of a host path, without its last slash ("/" stays).
std::string DirectoryKey(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') {
    directory.pop_back();
  }
  return directory.empty() ? "." : directory;
}

class HostTree : public DirectoryTree {
 public:
  // With a cache, letter case is looked for in the listings it keeps.
  explicit HostTree(ListingCache* listings = nullptr) : listings_(listings) {}

  Kind KindOf(const std::string& path) override {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      return Kind::kMissing;
    }
    return S_ISDIR(info.st_mode) ? Kind::kDirectory : Kind::kFile;
  }

  bool List(const std::string& directory, std::vector<std::string>* names) override {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
      return false;
    }
    names->clear();
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names->push_back(std::move(name));
      }
    }
    closedir(dir);
    return true;
  }
  bool FindIgnoringCase(const std::string& directory, const std::string& name,
                        std::string* found) override {
    if (listings_ != nullptr) {
      return listings_->FindIgnoringCase(directory, name, found);
    }
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
      return false;
    }
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view candidate = entry->d_name;
      if (SameNameIgnoringCase(candidate, name) && (!any || candidate < *found)) {
        *found = candidate;
        any = true;
      }
    }
    closedir(dir);
    return any;
  }

 private:
  ListingCache* listings_;
};

// When a directory's entries last changed; -1 when it cannot be told.
std::int64_t ChangedNs(const std::string& directory) {
  struct stat info;
  if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The names in a directory, without "." and "..", each followed by a NUL.
bool ListNames(const std::string& directory, std::string* names) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return false;
  }
  names->clear();
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names->append(name);
      names->push_back('\0');
    }
  }
  closedir(dir);
  return true;
}

template <typename Visit>
void ForEachName(std::string_view names, Visit visit) {
  std::size_t at = 0;
  while (at < names.size()) {
    const std::size_t end = names.find('\0', at);
    visit(names.substr(at, end - at));
    at = end + 1;
  }
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  // Without a current directory relative names stay relative and the
  // system reports what it can.
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// Closes the descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The locks of one open file that fdinfo lists for the file `file_id`
// (" MAJ:MIN:INODE "), as "lock:\t1: OFDLCK ADVISORY  WRITE -1 ID START END".
void AddLocksOf(const std::string& fdinfo, const std::string& file_id, long pid,
                std::vector<RandomFile::LockHolder>* holders) {
  std::FILE* in = std::fopen(fdinfo.c_str(), "r");
  if (in == nullptr) {
    return;
  }
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const std::string text = line;
    const std::size_t at = text.find(file_id);
    if (text.rfind("lock:", 0) != 0 || text.find("OFDLCK") == std::string::npos ||
        at == std::string::npos) {
      continue;
    }
    unsigned long long first = 0;
    char last[32] = {};
    if (std::sscanf(text.c_str() + at + file_id.size(), "%llu %31s", &first, last) != 2) {
      continue;
    }
    RandomFile::LockHolder holder;
    holder.offset = first;
    holder.pid = pid;
    if (std::strcmp(last, "EOF") != 0) {
      holder.length = std::strtoull(last, nullptr, 10) - first + 1;
    }
    holders->push_back(holder);
  }
  std::fclose(in);
}

class PosixRandomFile : public RandomFile {
 public:
  explicit PosixRandomFile(int fd) : fd_(fd) {}

  int ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
    auto* out = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = pread(fd_.get(), out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return dos::DosCodeFromErrno(errno, false);
      }
      if (got == 0) {
        return dos::kReadFault;  // past the end
      }
      done += static_cast<std::size_t>(got);
    }
    return dos::kOk;
  }

  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t put = pwrite(fd_.get(), in + done, n - done, static_cast<off_t>(offset + done));
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        return put < 0 ? dos::DosCodeFromErrno(errno, true) : dos::kWriteFault;
      }
      done += static_cast<std::size_t>(put);
    }
    return dos::kOk;
  }

  int Size(std::uint64_t* size) override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) {
      return dos::DosCodeFromErrno(errno, false);
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return dos::kOk;
  }

  int Lock(std::uint64_t offset, std::uint64_t length) override {
    return SetLock(F_WRLCK, offset, length);
  }
  int Unlock(std::uint64_t offset, std::uint64_t length) override {
    return SetLock(F_UNLCK, offset, length);
  }

  int TryLock(std::uint64_t offset, std::uint64_t length) override {
    struct flock range = Range(F_WRLCK, offset, length);
    if (fcntl(fd_.get(), F_OFD_SETLK, &range) == 0) {
      return dos::kOk;
    }
    return errno == EAGAIN || errno == EACCES ? dos::kLockViolation
                                              : dos::DosCodeFromErrno(errno, true);
  }

  int LockedElsewhere(std::uint64_t offset, std::uint64_t length, bool* locked) override {
    struct flock range = Range(F_WRLCK, offset, length);
    if (fcntl(fd_.get(), F_OFD_GETLK, &range) != 0) {
      *locked = false;
      return dos::DosCodeFromErrno(errno, false);
    }
    *locked = range.l_type != F_UNLCK;
    return dos::kOk;
  }

  // The kernel lists each open file's locks in /proc/PID/fdinfo/FD, with
  // the file's device and inode: a look through every process we may read.
  int LockHolders(std::vector<LockHolder>* holders) override {
    holders->clear();
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) {
      return dos::DosCodeFromErrno(errno, false);
    }
    char file_id[64];
    std::snprintf(file_id, sizeof file_id, " %02x:%02x:%llu ", major(info.st_dev),
                  minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
    HostTree tree;
    std::vector<std::string> processes;
    if (!tree.List("/proc", &processes)) {
      return dos::kOk;
    }
    for (const std::string& process : processes) {
      if (process.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const std::string fdinfo = "/proc/" + process + "/fdinfo/";
      std::vector<std::string> descriptors;
      if (!tree.List(fdinfo, &descriptors)) {
        continue;
      }
      for (const std::string& descriptor : descriptors) {
        AddLocksOf(fdinfo + descriptor, file_id, std::stol(process), holders);
      }
    }
    return dos::kOk;
  }

 private:
  static struct flock Range(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;
    return range;
  }

  // Open-file-description locks belong to this open file, not to the
  // process: closing another descriptor of the same file (as the user files'
  // close and reopen does) leaves them held, and two opens in one process
  // exclude each other like two nodes do.
  int SetLock(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock range = Range(type, offset, length);
    while (fcntl(fd_.get(), F_OFD_SETLKW, &range) != 0) {
      if (errno != EINTR) {
        return dos::DosCodeFromErrno(errno, true);
      }
    }
    return dos::kOk;
  }

  Descriptor fd_;
};

class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}

  int Append(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = write(fd_.get(), bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        return put < 0 ? dos::DosCodeFromErrno(errno, true) : dos::kWriteFault;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return dos::kOk;
  }

 private:
  Descriptor fd_;
};

bool IsLinkPath(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The permission bits of a new file, before the umask.
mode_t ModeBits(FileMode mode) {
  return mode == FileMode::kPrivate ? 0660 : 0664;
}

}  // namespace

bool ListingCache::FindIgnoringCase(const std::string& directory, const std::string& name,
                                    std::string* found) {
  const std::string key = DirectoryKey(directory);
  const std::int64_t changed = ChangedNs(key);
  if (changed < 0) {
    listings_.erase(key);
    return false;  // no directory to look in
  }
  Listing& listing = listings_[key];
  if (listing.changed_ns != changed) {
    if (!ListNames(key, &listing.names)) {
      listings_.erase(key);
      return false;
    }
    listing.changed_ns = changed;
  }
  bool any = false;
  std::string_view first;
  ForEachName(listing.names, [&](std::string_view entry) {
    if (SameNameIgnoringCase(entry, name) && (!any || entry < first)) {
      first = entry;
      any = true;
    }
  });
  if (any) {
    *found = first;
  }
  return any;
}

bool ListingCache::Listing::Has(std::string_view name) const {
  bool has = false;
  ForEachName(names, [&](std::string_view entry) { has = has || entry == name; });
  return has;
}

void ListingCache::Listing::Add(std::string_view name) {
  if (!Has(name)) {
    names.append(name);
    names.push_back('\0');
  }
}

void ListingCache::Listing::Erase(std::string_view name) {
  std::size_t at = 0;
  while (at < names.size()) {
    const std::size_t end = names.find('\0', at);
    if (std::string_view(names).substr(at, end - at) == name) {
      names.erase(at, end - at + 1);
      return;
    }
    at = end + 1;
  }
}

std::int64_t ListingCache::ListedAt(const std::string& directory) const {
  const auto found = listings_.find(DirectoryKey(directory));
  return found == listings_.end() ? -1 : found->second.changed_ns;
}

ListingCache::Listing* ListingCache::ListingOf(const std::string& host_path, std::string* name) {
  const std::size_t slash = host_path.find_last_of('/');
  *name = host_path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string directory =
      slash == std::string::npos ? "." : host_path.substr(0, slash == 0 ? 1 : slash);
  const auto found = listings_.find(DirectoryKey(directory));
  return found == listings_.end() ? nullptr : &found->second;
}

// The new change time is taken as this process's change alone; a name
// another process made in the same moment is missed until the directory
// changes again, as a name cached missing is.
void ListingCache::NoteAdded(const std::string& host_path) {
  std::string name;
  if (Listing* listing = ListingOf(host_path, &name); listing != nullptr) {
    listing->Add(name);
    listing->changed_ns = ChangedNs(DirectoryKey(host_path.substr(0, host_path.rfind('/') + 1)));
  }
}

void ListingCache::NoteRemoved(const std::string& host_path) {
  std::string name;
  if (Listing* listing = ListingOf(host_path, &name); listing != nullptr) {
    listing->Erase(name);
    listing->changed_ns = ChangedNs(DirectoryKey(host_path.substr(0, host_path.rfind('/') + 1)));
  }
}

void ListingCache::NoteRenamed(const std::string& from, const std::string& to) {
  std::string name;
  Listing* listing = ListingOf(from, &name);
  std::string new_name;
  if (listing == nullptr || ListingOf(to, &new_name) != listing) {
    NoteRemoved(from);
    NoteAdded(to);
    return;
  }
  listing->Erase(name);
  listing->Add(new_name);
  listing->changed_ns = ChangedNs(DirectoryKey(to.substr(0, to.rfind('/') + 1)));
}

PosixFileSystem::PosixFileSystem(EnvLookup env) : env_(std::move(env)) {}

const std::string& PosixFileSystem::WorkingDirectory() {
  if (working_directory_.empty()) {
    working_directory_ = CurrentDirectory();
    // The system spells every directory of it as stored, and it is there:
    // names below it need no look at the directories above.
    if (working_directory_.size() > 1 && working_directory_.front() == '/') {
      ResolvedName where;
      where.path = working_directory_;
      where.exists = where.is_directory = where.parent_exists = true;
      found_[working_directory_] = where;
    }
  }
  return working_directory_;
}

ResolvedName PosixFileSystem::Resolve(const std::string& name) {
  // The drive mapping and the current directory stay as they were found,
  // so a name's host form is worked out once.
  auto known = host_forms_.find(name);
  if (known == host_forms_.end()) {
    known = host_forms_.emplace(name, HostFormOfName(name, env_, WorkingDirectory())).first;
  }
  return ResolveHost(known->second);
}

ResolvedName PosixFileSystem::ResolveHost(const std::string& host) {
  if (const auto cached = found_.find(host); cached != found_.end()) {
    struct stat info;
    if (stat(cached->second.path.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode) == cached->second.is_directory) {
      return cached->second;
    }
    found_.erase(cached);  // renamed or removed meanwhile: look again
  }
  if (const auto cached = missing_.find(host); cached != missing_.end()) {
    if (cached->second.watched ||
        ChangedNs(cached->second.directory) == cached->second.changed_ns) {
      return cached->second.name;
    }
    missing_.erase(cached);
  }
  HostTree tree(&listings_);
  ResolvedName resolved;
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || host == "/") {
    resolved = ResolveLetterCase(host, tree);
  } else {
    resolved =
        ResolveBelowDirectory(host.substr(0, slash == 0 ? 1 : slash), host.substr(slash + 1), tree);
  }
  if (resolved.exists) {
    found_[host] = resolved;
  } else if (resolved.parent_exists) {
    const std::string directory = resolved.path.substr(0, resolved.path.find_last_of('/') + 1);
    const bool watched = watch_names_ && watch_names_(directory);
    // The listing just consulted was made at this change time, or later.
    std::int64_t changed = listings_.ListedAt(directory);
    if (changed < 0) {
      changed = ChangedNs(directory);
    }
    if (changed >= 0) {
      missing_[host] = Missing{resolved, directory, changed, watched};
    }
    unwatched_missing_ = unwatched_missing_ || !watched || changed < 0;
  } else {
    unwatched_missing_ = true;  // nothing watches for the directory to come
  }
  return resolved;
}

// The directory through the caches (the configuration's names are in
// capitals, the BBS's directories seldom), then only the last name: a new
// file costs one listing, not one for each directory above it. A directory
// found before is trusted without a look when the name is found in it (it
// is there, then); else it is looked at again, as every cached name is.
ResolvedName PosixFileSystem::ResolveBelowDirectory(const std::string& directory,
                                                    const std::string& name, DirectoryTree& tree) {
  if (const auto known = found_.find(directory); known != found_.end()) {
    const ResolvedName trusted = known->second;
    ResolvedName resolved = ResolveComponent(trusted, name, tree);
    // A name not there was looked for in a listing of the directory that
    // a stat of it just found current: the directory is there too.
    if (resolved.exists || listings_.ListedAt(trusted.path) >= 0) {
      return resolved;
    }
    const ResolvedName parent = ResolveHost(directory);
    if (parent.path == trusted.path && parent.exists == trusted.exists &&
        parent.is_directory == trusted.is_directory) {
      return resolved;
    }
    return ResolveComponent(parent, name, tree);
  }
  return ResolveComponent(ResolveHost(directory), name, tree);
}

bool PosixFileSystem::Known(const std::string& name, ResolvedName* where) {
  const auto form = host_forms_.find(name);
  if (form == host_forms_.end()) {
    return false;
  }
  const auto found = found_.find(form->second);
  if (found == found_.end()) {
    return false;
  }
  *where = found->second;
  return true;
}

int PosixFileSystem::OpenPath(const std::string& path, int flags, FileMode mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, ModeBits(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool PosixFileSystem::IsPresent(const std::string& name) {
  return !name.empty() && Resolve(name).exists;
}

FileSystem::Presence PosixFileSystem::Look(const std::string& name) {
  const ResolvedName where = Resolve(name);
  return {!name.empty() && where.exists, where.path};
}

FileKind PosixFileSystem::KindOf(const std::string& name) {
  if (name.empty()) {
    return FileKind::kMissing;
  }
  // A name found before is asked of the host once: the stat that tells its
  // kind tells that it is still there.
  ResolvedName where;
  struct stat info;
  if (!Known(name, &where) || stat(where.path.c_str(), &info) != 0 ||
      S_ISDIR(info.st_mode) != where.is_directory) {
    where = Resolve(name);
    if (!where.exists || stat(where.path.c_str(), &info) != 0) {
      return FileKind::kMissing;
    }
  }
  if (S_ISREG(info.st_mode)) {
    return FileKind::kRegular;
  }
  return S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

int PosixFileSystem::OpenResolved(const std::string& name, int flags, bool writing, int* code,
                                  FileMode mode) {
  // A name found before is opened without a look first: the open finds
  // out whether it is still there. Where it is gone, one that may be made
  // is looked for, so that it is made in the letter case the directory
  // has now.
  ResolvedName where;
  int fd = -1;
  if (Known(name, &where)) {
    fd = OpenPath(where.path, flags & ~O_CREAT, mode);
  }
  if (fd < 0 && (where.path.empty() || errno == ENOENT || errno == ENOTDIR)) {
    where = Resolve(name);
    if (!where.exists && !where.parent_exists) {
      *code = dos::kPathNotFound;
      return -1;
    }
    fd = OpenPath(where.path, flags, mode);
  }
  if (fd >= 0 && !where.exists && (flags & O_CREAT) != 0) {
    listings_.NoteAdded(where.path);
  }
  if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW) != 0 && IsLinkPath(where.path)) {
    *code = dos::kAccessDenied;  // a link at the name, not a loop on the way
    return -1;
  }
  *code = fd < 0 ? dos::DosCodeFromErrno(errno, writing) : dos::kOk;
  return fd;
}

int PosixFileSystem::OpenShared(const std::string& name, bool create,
                                std::unique_ptr<RandomFile>* file, FileMode mode) {
  file->reset();
  int code = dos::kOk;
  // What is written goes into the file of this name, never through a link
  // that somebody put there to another file of the host.
  const int fd =
      OpenResolved(name, O_RDWR | O_NOFOLLOW | (create ? O_CREAT : 0), false, &code, mode);
  if (fd >= 0) {
    *file = std::make_unique<PosixRandomFile>(fd);
  }
  return code;
}

int PosixFileSystem::OpenAppend(const std::string& name, std::unique_ptr<AppendFile>* file) {
  file->reset();
  int code = dos::kOk;
  const int fd = OpenResolved(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, true, &code,
                              FileMode::kShared);
  if (fd >= 0) {
    *file = std::make_unique<PosixAppendFile>(fd);
  }
  return code;
}

int PosixFileSystem::ReadAll(const std::string& name, std::string* bytes) {
  bytes->clear();
  int code = dos::kOk;
  // Without O_NONBLOCK opening a FIFO would wait for a writer.
  Descriptor fd(OpenResolved(name, O_RDONLY | O_NONBLOCK, false, &code));
  if (fd.get() < 0) {
    return code;
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    return dos::DosCodeFromErrno(errno, false);
  }
  if (!S_ISREG(info.st_mode)) {
    return dos::kAccessDenied;  // a device or FIFO may never end
  }
  // Straight into the string, sized by the file (and grown if it grows
  // meanwhile): a buffer on the stack would stay in every node's memory.
  bytes->clear();
  std::size_t have = 0;
  bytes->resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
  for (;;) {
    if (have == bytes->size()) {
      bytes->resize(bytes->size() * 2);
    }
    const ssize_t got = read(fd.get(), bytes->data() + have, bytes->size() - have);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      bytes->clear();
      return dos::DosCodeFromErrno(errno, false);
    }
    if (got == 0) {
      bytes->resize(have);
      return dos::kOk;
    }
    have += static_cast<std::size_t>(got);
  }
}

int PosixFileSystem::ReadLines(const std::string& name, std::vector<std::string>* lines) {
  lines->clear();
  std::string bytes;
  const int code = ReadAll(name, &bytes);
  if (code == dos::kOk) {
    *lines = SplitTextLines(bytes);
  }
  return code;
}

std::string PosixFileSystem::HostPath(const std::string& name) {
  return Resolve(name).path;
}

int PosixFileSystem::CreateTemporary(const std::string& name, FileMode mode, std::string* temp_name,
                                     std::unique_ptr<RandomFile>* file) {
  file->reset();
  temp_name->clear();
  const ResolvedName where = Resolve(name);
  if (!where.parent_exists) {
    return dos::kPathNotFound;
  }
  // The process number keeps two nodes apart, the counter two files of one.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate =
        where.path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    int fd;
    do {
      fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, ModeBits(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      listings_.NoteAdded(candidate);
      *temp_name = candidate;
      *file = std::make_unique<PosixRandomFile>(fd);
      return dos::kOk;
    }
    if (errno != EEXIST) {
      return dos::DosCodeFromErrno(errno, true);
    }
  }
  return dos::kFileExists;
}

void PosixFileSystem::RemoveAbandonedTemporaries(const std::string& name) {
  // A creator on another machine of a network file system has a process
  // number this host cannot look up: the age keeps its temporary safe
  // while it writes (a creation takes milliseconds).
  constexpr time_t kAbandonedAfterSeconds = 60;
  // A name just found is swept as found: a temporary is named after the
  // file as it was spelled when it was made.
  ResolvedName where;
  const std::string path = Known(name, &where) ? where.path : Resolve(name).path;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
  // The shared files of a start share one directory: it is listed once,
  // since what a minute-old temporary is does not change meanwhile.
  if (directory != swept_directory_) {
    HostTree tree;
    swept_names_.clear();
    if (!tree.List(directory, &swept_names_)) {
      return;
    }
    swept_directory_ = directory;
  }
  for (const std::string& entry : swept_names_) {
    if (entry.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string rest = entry.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash ||
        rest.find_first_not_of("0123456789", dash + 1) != std::string::npos || dash > 9) {
      continue;
    }
    const pid_t creator = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    const std::string full = directory + entry;
    struct stat info;
    if (creator <= 0 || kill(creator, 0) == 0 || errno != ESRCH ||
        lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        time(nullptr) - info.st_mtime < kAbandonedAfterSeconds) {
      continue;
    }
    (void)unlink(full.c_str());
  }
}

int PosixFileSystem::PublishTemporary(const std::string& temp_name, const std::string& name) {
  const ResolvedName where = Resolve(name);
  int code = dos::kOk;
  if (where.exists) {
    code = dos::kFileExists;  // in another letter case
  } else if (renameat2(AT_FDCWD, temp_name.c_str(), AT_FDCWD, where.path.c_str(),
                       RENAME_NOREPLACE) == 0) {
    listings_.NoteRenamed(temp_name, where.path);
    return dos::kOk;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: a hard link fails the
    // same way when the name is taken.
    code = link(temp_name.c_str(), where.path.c_str()) == 0 ? dos::kOk
                                                            : dos::DosCodeFromErrno(errno, true);
    if (code == dos::kOk) {
      listings_.NoteAdded(where.path);
    }
  } else {
    code = dos::DosCodeFromErrno(errno, true);
  }
  unlink(temp_name.c_str());
  listings_.NoteRemoved(temp_name);
  return code;
}

bool PosixFileSystem::IsLink(const std::string& name) {
  return !name.empty() && IsLinkPath(Resolve(name).path);
}

int PosixFileSystem::Remove(const std::string& name) {
  const ResolvedName where = Resolve(name);
  if (!where.exists) {
    return where.parent_exists ? dos::kFileNotFound : dos::kPathNotFound;
  }
  if (unlink(where.path.c_str()) != 0) {
    return dos::DosCodeFromErrno(errno, true);
  }
  listings_.NoteRemoved(where.path);
  return dos::kOk;
}

}  // namespace nb

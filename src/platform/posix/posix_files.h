// The real file system: names resolved as dos_path.h describes, files
// opened for shared reading and writing, open-file-description locks.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "platform/dos_path.h"
#include "platform/platform.h"

namespace nb {

class PosixFileSystem : public FileSystem {
 public:
  // env maps drive prefixes (NBDRIVE_x). Relative names are taken from the
  // process's current directory as it was at the first call: the programs
  // never change it, and asking the system on every open would cost a call.
  explicit PosixFileSystem(EnvLookup env);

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
  void RemoveAbandonedTemporaries(const std::string& name) override;
  int Remove(const std::string& name) override;
  bool IsLink(const std::string& name) override;

  // Watches a directory for names that appear; true when such changes will
  // be reported through ForgetMissing. The platform sets it, so that names
  // found missing there are then trusted without a look at the directory.
  using NamesWatch = std::function<bool(const std::string& host_directory)>;
  void WatchNamesWith(NamesWatch watch) { watch_names_ = std::move(watch); }
  // Names may have appeared in a watched directory: every missing name is
  // looked for again.
  void ForgetMissing() {
    missing_.clear();
    unwatched_missing_ = false;
    ++names_version_;
  }
  // Stands while every name found missing is in a watched directory.
  std::uint64_t NamesVersion() override {
    return unwatched_missing_ ? ++names_version_ : names_version_;
  }

 private:
  ResolvedName Resolve(const std::string& name);
  ResolvedName ResolveHost(const std::string& host);
  const std::string& WorkingDirectory();
  // Opens the resolved name with the flags; a missing directory on the way
  // is 3. Returns the descriptor or sets *code.
  int OpenResolved(const std::string& name, int flags, bool writing, int* code,
                   FileMode mode = FileMode::kShared);

  EnvLookup env_;
  std::string working_directory_;
  std::unordered_map<std::string, std::string> host_forms_;
  // Names whose letter case was found, by their host form: an open then
  // costs one stat instead of listing every directory on the path.
  std::unordered_map<std::string, ResolvedName> found_;
  // Names found missing, with their directory's change time then: while
  // the directory is unchanged they are still missing (display files that
  // a BBS does not have are looked for on every message). In a watched
  // directory they are missing until ForgetMissing, with no look at all.
  struct Missing {
    ResolvedName name;
    std::string directory;
    std::int64_t changed_ns = 0;
    bool watched = false;
  };
  std::unordered_map<std::string, Missing> missing_;
  // The directory RemoveAbandonedTemporaries listed last, and its names.
  std::string swept_directory_;
  std::vector<std::string> swept_names_;
  // Some name was found missing where no watch reports its coming.
  bool unwatched_missing_ = false;
  std::uint64_t names_version_ = 0;
  NamesWatch watch_names_;
};

}  // namespace nb

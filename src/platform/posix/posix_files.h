// The real file system: names resolved as dos_path.h describes, files
// opened for shared reading and writing, open-file-description locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_path.h"
#include "platform/platform.h"

namespace nb {

// Directory listings made while letter case is resolved, each with the
// directory's change time read before it was made: another name looked up
// in an unchanged directory costs a stat of it, not another listing. The
// file system's own changes keep a listing up to date.
class ListingCache {
 public:
  // As DirectoryTree::FindIgnoringCase, listing the directory only when it
  // changed since it was listed last.
  bool FindIgnoringCase(const std::string& directory, const std::string& name, std::string* found);
  // The change time the directory's listing was made at; -1 when none is
  // kept.
  std::int64_t ListedAt(const std::string& directory) const;
  // This process made or removed the host path: a listing of its directory
  // takes the change, and the directory's new change time.
  void NoteAdded(const std::string& host_path);
  void NoteRemoved(const std::string& host_path);
  void NoteRenamed(const std::string& from, const std::string& to);
  void Clear() { listings_.clear(); }

 private:
  struct Listing {
    // Every name followed by a NUL, which no name holds: one block for a
    // directory of hundreds of entries (a BBS under /tmp), not one string
    // each.
    std::string names;
    std::int64_t changed_ns = -1;
    bool Has(std::string_view name) const;
    void Add(std::string_view name);
    void Erase(std::string_view name);
  };
  // The listing of the directory of a host path, or null.
  Listing* ListingOf(const std::string& host_path, std::string* name);

  std::unordered_map<std::string, Listing> listings_;
};

class PosixFileSystem : public FileSystem {
 public:
  // env maps drive prefixes (NBDRIVE_x). Relative names are taken from the
  // process's current directory as it was at the first call: the programs
  // never change it, and asking the system on every open would cost a call.
  explicit PosixFileSystem(EnvLookup env);

  bool IsPresent(const std::string& name) override;
  Presence Look(const std::string& name) override;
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
  // Another part of the program made this host path (a directory): the
  // kept listing of its directory takes it.
  void NoteMade(const std::string& host_path) { listings_.NoteAdded(host_path); }
  // The start resolves most names, many in the same few directories; the
  // listings kept for it go once it is over.
  void ForgetListings() { listings_.Clear(); }
  // Stands while every name found missing is in a watched directory.
  std::uint64_t NamesVersion() override {
    return unwatched_missing_ ? ++names_version_ : names_version_;
  }

 private:
  ResolvedName Resolve(const std::string& name);
  ResolvedName ResolveHost(const std::string& host);
  // The resolution of a name found before, not looked at again; false for
  // any other name.
  bool Known(const std::string& name, ResolvedName* where);
  static int OpenPath(const std::string& path, int flags, FileMode mode);
  ResolvedName ResolveBelowDirectory(const std::string& directory, const std::string& name,
                                     DirectoryTree& tree);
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
  ListingCache listings_;
  // The directory RemoveAbandonedTemporaries listed last, and its names.
  std::string swept_directory_;
  std::vector<std::string> swept_names_;
  // Some name was found missing where no watch reports its coming.
  bool unwatched_missing_ = false;
  std::uint64_t names_version_ = 0;
  NamesWatch watch_names_;
};

}  // namespace nb

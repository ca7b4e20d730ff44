// Turning the program's file names into host paths, shared by the real file
// system and the test fake so that both follow the same rules:
//
//  - "\" and "/" both separate components;
//  - a drive prefix "X:" stands for the directory in NBDRIVE_X, and is
//    dropped when that variable is unset ("C:\BBS" is then "/BBS");
//  - a relative name is taken from the current directory;
//  - every existing component is found whatever its letter case (an exact
//    match is preferred); components that do not exist keep the name exactly
//    as given, which is the name a new file gets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

// An environment lookup: the value, or empty when unset.
using EnvLookup = std::function<std::string(const std::string&)>;

// The host form of a name before letter case is resolved: separators become
// "/", repeated and trailing ones collapse ("/" itself stays), "." components
// go, the drive prefix is mapped, and a relative result is joined to
// current_dir (left relative when current_dir is empty). Touches no disk.
std::string HostFormOfName(std::string_view name, const EnvLookup& env,
                           std::string_view current_dir);

// The drive letter (upper case) of a name whose "X:" prefix no NBDRIVE_X
// maps, or 0: such a name is read from the root directory instead.
char UnmappedDrive(std::string_view name, const EnvLookup& env);

// What a sysop reads about such a name: which drive, and how to map it.
std::string UnmappedDriveAdvice(std::string_view what, std::string_view name, char drive);

// True when the names differ at most in the case of the letters a..z.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// What letter-case resolution needs to know about a directory tree.
class DirectoryTree {
 public:
  enum class Kind { kMissing, kFile, kDirectory };
  virtual ~DirectoryTree() = default;
  virtual Kind KindOf(const std::string& path) = 0;
  // The names in a directory, without "." and ".."; false when it cannot be
  // listed.
  virtual bool List(const std::string& directory, std::vector<std::string>* names) = 0;
  // The name in the directory that equals `name` but for the letter case
  // of a..z, the first in byte order when several do; false when none does
  // or the directory cannot be listed. A tree may look without keeping the
  // whole listing (a BBS's data directory holds two logs a node).
  virtual bool FindIgnoringCase(const std::string& directory, const std::string& name,
                                std::string* found);
};

struct ResolvedName {
  // The path with every found component spelled as it is stored.
  std::string path;
  // Every component was found.
  bool exists = false;
  // The whole path names a directory.
  bool is_directory = false;
  // Everything up to the last component was found and is a directory, so a
  // new file of this name can be made. False for an empty path.
  bool parent_exists = false;
};

// Resolves the letter case of a host-form path against a tree. When several
// entries match a component ignoring case and none matches exactly, the
// first in byte order is taken.
ResolvedName ResolveLetterCase(const std::string& host_path, DirectoryTree& tree);
// Resolves one component below a path already resolved: the same as
// ResolveLetterCase of the parent's host form joined with `name`, with at
// most one listing (of the parent), so that a caller who keeps resolved
// directories need not list every directory on the way again.
ResolvedName ResolveComponent(const ResolvedName& parent, const std::string& name,
                              DirectoryTree& tree);

}  // namespace nb

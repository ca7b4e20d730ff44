#include "platform/dos_path.h"

#include <algorithm>

namespace nb {

namespace {

char FoldLetter(char ch) {
  // Only a..z change, whatever the locale: 'a' (97) becomes 'A' (65), and bytes above 127 pass
  // through.
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

bool IsSeparator(char ch) {
  return ch == '/' || ch == '\\';
}

bool IsDriveLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// Repeated and outer separators make empty parts, which are dropped along with "."; ".." stays, so
// "a//./../b" gives a, .. and b.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : path) {
    if (IsSeparator(ch)) {
      if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part.push_back(ch);
    }
  }
  // The last part has no separator behind it, so the loop has not stored it yet.
  if (!part.empty() && part != ".") {
    parts.push_back(part);
  }
  return parts;
}

// Appends the components of `text` to `path`, one "/" between each: the
// same as JoinPath of each of SplitComponents(text), without the copies.
void AppendComponents(std::string_view text, std::string* path) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !IsSeparator(text[end])) {
      ++end;
    }
    const std::string_view part = text.substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!path->empty() && path->back() != '/') {
        path->push_back('/');
      }
      path->append(part);
    }
    at = end + 1;
  }
}

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty()) {
    return name;
  }
  if (base.back() == '/') {
    return base + name;
  }
  return base + "/" + name;
}

// Replaces a leading "X:" by the directory NBDRIVE_X names, or drops it.
std::string MapDrive(std::string_view name, const EnvLookup& env) {
  if (name.size() < 2 || name[1] != ':' || !IsDriveLetter(name[0])) {
    return std::string(name);
  }
  std::string rest(name.substr(2));
  // Calling an empty std::function throws, so without a lookup no drive is mapped.
  std::string root = env ? env(std::string("NBDRIVE_") + FoldLetter(name[0])) : std::string();
  if (root.empty()) {
    return rest;
  }
  return root + "/" + rest;
}

}  // namespace

char UnmappedDrive(std::string_view name, const EnvLookup& env) {
  if (name.size() < 2 || name[1] != ':' || !IsDriveLetter(name[0])) {
    return 0;
  }
  const char drive = FoldLetter(name[0]);
  return env && !env(std::string("NBDRIVE_") + drive).empty() ? 0 : drive;
}

std::string UnmappedDriveAdvice(std::string_view what, std::string_view name, char drive) {
  const std::string letter(1, drive);
  return std::string(what) + " is " + std::string(name) + ", on drive " + letter +
         ": that no NBDRIVE_" + letter + " maps; set NBDRIVE_" + letter +
         " to the host directory that " + letter + ": stands for.";
}

std::string HostFormOfName(std::string_view name, const EnvLookup& env,
                           std::string_view current_dir) {
  const std::string mapped = MapDrive(name, env);
  const bool relative = mapped.empty() || !IsSeparator(mapped.front());
  const bool from_current = relative && !current_dir.empty();
  const bool absolute = from_current ? IsSeparator(current_dir.front()) : !relative;
  std::string path = absolute ? "/" : "";
  path.reserve((from_current ? current_dir.size() + 1 : 0) + mapped.size() + 1);
  if (from_current) {
    AppendComponents(current_dir, &path);
  }
  AppendComponents(mapped, &path);
  return path;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // std::equal reads as many characters of b as a has, so the sizes must match first.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldLetter(x) == FoldLetter(y);
         });
}

bool DirectoryTree::FindIgnoringCase(const std::string& directory, const std::string& name,
                                     std::string* found) {
  std::vector<std::string> names;
  if (!List(directory, &names)) {
    return false;
  }
  bool any = false;
  for (std::string& entry : names) {
    // Until a first match is stored, *found holds whatever the caller left there and must not be
    // compared.
    if (SameNameIgnoringCase(entry, name) && (!any || entry < *found)) {
      *found = std::move(entry);
      any = true;
    }
  }
  return any;
}

ResolvedName ResolveComponent(const ResolvedName& parent, const std::string& name,
                              DirectoryTree& tree) {
  ResolvedName result;
  result.path = JoinPath(parent.path, name);
  if (!parent.exists || !parent.is_directory) {
    return result;  // cannot exist; it keeps the spelling it was given
  }
  result.parent_exists = true;
  DirectoryTree::Kind kind = tree.KindOf(result.path);
  // Listings leave ".." out, so a search for it could find nothing.
  if (kind == DirectoryTree::Kind::kMissing && name != "..") {
    if (std::string entry;
        tree.FindIgnoringCase(parent.path.empty() ? "." : parent.path, name, &entry)) {
      result.path = JoinPath(parent.path, entry);
      kind = tree.KindOf(result.path);
    }
  }
  if (kind == DirectoryTree::Kind::kMissing) {
    // The entry can vanish between the listing and the second KindOf; the given spelling then
    // comes back.
    result.path = JoinPath(parent.path, name);
    return result;
  }
  result.exists = true;
  result.is_directory = kind == DirectoryTree::Kind::kDirectory;
  return result;
}

ResolvedName ResolveLetterCase(const std::string& host_path, DirectoryTree& tree) {
  if (host_path.empty()) {
    return ResolvedName{};
  }
  // The root, or the current directory for a relative path, is where it starts.
  ResolvedName result;
  // A relative path starts from "", so that JoinPath makes "a" of its first part and not "/a".
  result.path = host_path.front() == '/' ? "/" : "";
  result.exists = true;
  result.is_directory = true;
  for (const std::string& part : SplitComponents(host_path)) {
    result = ResolveComponent(result, part, tree);
  }
  return result;
}

}  // namespace nb

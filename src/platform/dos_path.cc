#include "platform/dos_path.h"

#include <algorithm>

namespace nb {

namespace {

char FoldLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

bool IsSeparator(char ch) {
  return ch == '/' || ch == '\\';
}

bool IsDriveLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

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
  if (!part.empty() && part != ".") {
    parts.push_back(part);
  }
  return parts;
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
  std::string root = env ? env(std::string("NBDRIVE_") + FoldLetter(name[0])) : std::string();
  if (root.empty()) {
    return rest;
  }
  return root + "/" + rest;
}

}  // namespace

std::string HostFormOfName(std::string_view name, const EnvLookup& env,
                           std::string_view current_dir) {
  std::string mapped = MapDrive(name, env);
  bool absolute = !mapped.empty() && IsSeparator(mapped.front());
  if (!absolute && !current_dir.empty()) {
    mapped = std::string(current_dir) + "/" + mapped;
    absolute = IsSeparator(current_dir.front());
  }
  std::string path = absolute ? "/" : "";
  for (const std::string& part : SplitComponents(mapped)) {
    path = JoinPath(path, part);
  }
  return path;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldLetter(x) == FoldLetter(y);
         });
}

ResolvedName ResolveLetterCase(const std::string& host_path, DirectoryTree& tree) {
  ResolvedName result;
  if (host_path.empty()) {
    return result;
  }
  const std::vector<std::string> parts = SplitComponents(host_path);
  std::string path = host_path.front() == '/' ? "/" : "";
  DirectoryTree::Kind kind = DirectoryTree::Kind::kDirectory;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string candidate = JoinPath(path, parts[i]);
    kind = tree.KindOf(candidate);
    if (kind == DirectoryTree::Kind::kMissing && parts[i] != "..") {
      std::vector<std::string> names;
      if (tree.List(path.empty() ? "." : path, &names)) {
        std::sort(names.begin(), names.end());
        for (const std::string& entry : names) {
          if (SameNameIgnoringCase(entry, parts[i])) {
            candidate = JoinPath(path, entry);
            kind = tree.KindOf(candidate);
            break;
          }
        }
      }
    }
    const bool last = i + 1 == parts.size();
    if (kind == DirectoryTree::Kind::kMissing || (kind == DirectoryTree::Kind::kFile && !last)) {
      // The rest cannot exist; it keeps the spelling it was given.
      result.parent_exists = last && kind == DirectoryTree::Kind::kMissing;
      path = candidate;
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        path = JoinPath(path, parts[j]);
      }
      result.path = path;
      return result;
    }
    path = candidate;
  }
  result.path = path;
  result.exists = true;
  result.is_directory = kind == DirectoryTree::Kind::kDirectory;
  result.parent_exists = !parts.empty();
  return result;
}

}  // namespace nb

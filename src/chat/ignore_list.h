// The names whose lines this node does not show: 32 entries of up to 25
// characters, kept upper-cased, in memory for the session only.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace nb {

class IgnoreList {
 public:
  static constexpr std::size_t kEntries = 32;

  // Into the first free entry; false when all are in use or the name is
  // empty. The same name may take several entries.
  bool AddIgnore(std::string_view name);
  // Frees the first entry equal to the name; false when none is.
  bool RemoveIgnore(std::string_view name);
  bool IsIgnored(std::string_view name) const;

 private:
  std::array<std::string, kEntries> entries_;
};

}  // namespace nb

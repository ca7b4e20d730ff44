#include "chat/ignore_list.h"

#include <algorithm>

#include "util/text.h"

namespace nb {
namespace {

constexpr std::size_t kNameChars = 25;

}  // namespace

bool IgnoreList::AddIgnore(std::string_view name) {
  if (name.empty()) {
    return false;  // it would read as a free entry and ignore nobody
  }
  const auto free = std::find(entries_.begin(), entries_.end(), std::string());
  if (free == entries_.end()) {
    return false;
  }
  *free = UpperCase(CutText(name, kNameChars));
  return true;
}

bool IgnoreList::RemoveIgnore(std::string_view name) {
  const std::string upper = UpperCase(CutText(name, kNameChars));
  if (upper.empty()) {
    return false;  // an empty entry is a free one, not a name
  }
  const auto entry = std::find(entries_.begin(), entries_.end(), upper);
  if (entry == entries_.end()) {
    return false;
  }
  entry->clear();
  return true;
}

bool IgnoreList::IsIgnored(std::string_view name) const {
  const std::string upper = UpperCase(CutText(name, kNameChars));
  return !upper.empty() && std::find(entries_.begin(), entries_.end(), upper) != entries_.end();
}

}  // namespace nb

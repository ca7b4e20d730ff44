#include "bridge/tree_names.h"

#include "shared/bridge_format.h"
#include "shared/message_format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::string_view kOf = " of ";
constexpr int kMostSuffixes = 99;

std::string Trimmed(std::string_view text) {
  return TrimRight(TrimLeft(text));
}

// name + suffix + " of " + tag, with the name cut so that all of it fits.
std::string Joined(std::string_view name, std::string_view suffix, std::string_view tag) {
  const std::string clean_tag = CutText(Trimmed(CleanText(tag)), kBridgeTagChars);
  const std::size_t room = kMessageNameChars - kOf.size() - clean_tag.size() - suffix.size();
  std::string clean_name = TrimRight(CutText(Trimmed(CleanText(name)), room));
  if (clean_name.empty()) {
    clean_name = "?";  // a nick of nothing but codes still names someone
  }
  return clean_name + std::string(suffix) + std::string(kOf) + clean_tag;
}

}  // namespace

std::string DisplayName(std::string_view name, std::string_view tag) {
  return Joined(name, "", tag);
}

std::string FreeDisplayName(std::string_view name, std::string_view tag,
                            const std::function<bool(std::string_view)>& taken) {
  std::string display = DisplayName(name, tag);
  for (int n = 2; taken(display); ++n) {
    if (n > kMostSuffixes) {
      return {};
    }
    display = Joined(name, std::to_string(n), tag);
  }
  return display;
}

std::vector<std::string> WrapAsTyped(std::string_view text) {
  std::string rest = Trimmed(CleanText(text));
  std::vector<std::string> parts;
  while (rest.size() > kTypedLineChars) {
    // The last blank within the part and the character after it, as the
    // input looks back from the character that overflows.
    const std::size_t blank = rest.rfind(' ', kTypedLineChars);
    const std::size_t cut = blank == std::string::npos || blank == 0 ? kTypedLineChars : blank;
    parts.push_back(TrimRight(rest.substr(0, cut)));
    rest = TrimLeft(rest.substr(cut));
  }
  if (!rest.empty()) {
    parts.push_back(std::move(rest));
  }
  return parts;
}

}  // namespace nb

#include "platform/text_lines.h"

namespace nb {

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  const std::vector<std::string_view> views = TextLineViews(bytes);
  return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::string_view> TextLineViews(std::string_view bytes) {
  constexpr char kDosEndOfFile = 26;
  if (!bytes.empty() && bytes.back() == kDosEndOfFile) {
    bytes.remove_suffix(1);
  }
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace nb

#include "irc/ctcp.h"

namespace nb::irc {

namespace {

constexpr char kDelimiter = '\x01';

std::string WithoutDelimiters(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch != kDelimiter) {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::optional<Ctcp> ParseCtcp(std::string_view text) {
  if (text.empty() || text.front() != kDelimiter) {
    return std::nullopt;
  }
  text.remove_prefix(1);
  const std::size_t close = text.find(kDelimiter);
  if (close != std::string_view::npos) {
    text = text.substr(0, close);
  }
  const std::size_t blank = text.find(' ');
  Ctcp ctcp;
  ctcp.command = std::string(text.substr(0, blank));
  if (ctcp.command.empty()) {
    return std::nullopt;
  }
  for (char& ch : ctcp.command) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  if (blank != std::string_view::npos) {
    ctcp.text = std::string(text.substr(blank + 1));
  }
  return ctcp;
}

std::string FormatCtcp(std::string_view command, std::string_view text) {
  std::string out(1, kDelimiter);
  out += WithoutDelimiters(command);
  if (!text.empty()) {
    out += ' ';
    out += WithoutDelimiters(text);
  }
  out += kDelimiter;
  return out;
}

}  // namespace nb::irc

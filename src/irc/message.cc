#include "irc/message.h"

#include <algorithm>

#include "irc/charset.h"

namespace nb::irc {

namespace {

bool IsLetter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}
bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

bool ValidCommand(std::string_view command) {
  if (command.size() == 3 && IsDigit(command[0]) && IsDigit(command[1]) && IsDigit(command[2])) {
    return true;
  }
  if (command.empty()) {
    return false;
  }
  for (char ch : command) {
    if (!IsLetter(ch)) {
      return false;
    }
  }
  return true;
}

std::string UpperCommand(std::string_view command) {
  std::string upper(command);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  return upper;
}

void SkipBlanks(std::string_view* rest) {
  while (!rest->empty() && rest->front() == ' ') {
    rest->remove_prefix(1);
  }
}

// The next word of the rest, up to a blank or the end.
std::string_view TakeWord(std::string_view* rest) {
  const std::size_t end = rest->find(' ');
  const std::string_view word = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end);
  return word;
}

std::vector<std::string> ParseParams(std::string_view rest) {
  std::vector<std::string> params;
  while (true) {
    SkipBlanks(&rest);
    if (rest.empty()) {
      break;
    }
    if (rest.front() == ':' || params.size() == kMaxParams - 1) {
      if (rest.front() == ':') {
        rest.remove_prefix(1);
      }
      params.emplace_back(rest);
      break;
    }
    params.emplace_back(TakeWord(&rest));
  }
  return params;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

std::string WithoutBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != '\0' && ch != '\r' && ch != '\n') {
      out.push_back(ch);
    }
  }
  return out;
}

// A prefix may begin with ':' (it follows one anyway); only a blank would
// end it early.
std::string PrefixWord(std::string_view prefix) {
  std::string out;
  for (char ch : WithoutBreaks(prefix)) {
    if (ch != ' ') {
      out.push_back(ch);
    }
  }
  return out;
}

std::string MiddleParam(std::string_view param) {
  std::string out;
  for (char ch : WithoutBreaks(param)) {
    if (ch != ' ' && !(out.empty() && ch == ':')) {
      out.push_back(ch);
    }
  }
  return out.empty() ? "*" : out;
}

bool NeedsColon(std::string_view last) {
  return last.empty() || last.front() == ':' || last.find(' ') != std::string_view::npos;
}

char LowerNickChar(char ch) {
  switch (ch) {
    case '[':
      return '{';
    case ']':
      return '}';
    case '\\':
      return '|';
    case '~':
      return '^';
    default:
      return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
}

}  // namespace

std::optional<Message> Parse(std::string_view line) {
  if (HasLineBreakOrNul(line)) {
    return std::nullopt;
  }
  std::string_view rest = line;
  if (!rest.empty() && rest.front() == '@') {
    TakeWord(&rest);
    SkipBlanks(&rest);
  }
  Message message;
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
    message.prefix = std::string(TakeWord(&rest));
    if (message.prefix.empty()) {
      return std::nullopt;
    }
    SkipBlanks(&rest);
  }
  const std::string_view command = TakeWord(&rest);
  if (!ValidCommand(command)) {
    return std::nullopt;
  }
  message.command = UpperCommand(command);
  message.params = ParseParams(rest);
  return message;
}

std::string Format(const Message& message) {
  std::string line;
  const std::string prefix = PrefixWord(message.prefix);
  if (!prefix.empty()) {
    line = ":" + prefix + " ";
  }
  line += MiddleParam(message.command);
  const std::size_t count = std::min(message.params.size(), kMaxParams);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    line += " " + MiddleParam(message.params[i]);
  }
  if (count > 0) {
    const std::string last = WithoutBreaks(message.params[count - 1]);
    line += NeedsColon(last) ? " :" : " ";
    line += last;
  }
  line.resize(Utf8CutPoint(line, kMaxLineBytes - 2));
  return line + "\r\n";
}

std::string NickOf(std::string_view prefix) {
  const std::size_t end = prefix.find_first_of("!@");
  return std::string(prefix.substr(0, end));
}

std::string NickKey(std::string_view nick) {
  std::string key(nick);
  for (char& ch : key) {
    ch = LowerNickChar(ch);
  }
  return key;
}

bool SameNick(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerNickChar(a[i]) != LowerNickChar(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace nb::irc

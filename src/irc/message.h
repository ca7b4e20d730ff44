// One IRC message as RFC 2812 section 2.3.1 draws it, read from a received
// line and written for sending. Nothing here touches a socket.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb::irc {

// The longest line on the wire, CR LF included (RFC 2812 section 2.3).
inline constexpr std::size_t kMaxLineBytes = 512;
// At most this many parameters; the last one may hold blanks.
inline constexpr std::size_t kMaxParams = 15;

struct Message {
  std::string prefix;               // without ':'; empty when none
  std::string command;              // upper-cased letters or three digits
  std::vector<std::string> params;  // the trailing one last, without ':'

  friend bool operator==(const Message&, const Message&) = default;
};

// Reads one line (without its CR LF). A missing or malformed command, an
// empty prefix, or a NUL, CR or LF anywhere gives nullopt. Runs of blanks
// between parameters count as one, as servers send them now and then; a
// leading IRCv3 tag section ("@...") is skipped.
std::optional<Message> Parse(std::string_view line);

// The message as a line, CR LF included and never longer than kMaxLineBytes:
// a long last parameter is cut at a UTF-8 character's start. NUL, CR and LF
// never reach the output; the prefix and a middle parameter also lose
// blanks, a middle its leading colons (either would shift the parameters
// after it), and an empty middle becomes "*". The last parameter gets its
// ':' whenever it needs one. A message Parse read formats to a line that
// parses the same, unless it had to be cut.
std::string Format(const Message& message);

// "nick!user@host" and "nick@host" give "nick"; a server's name stays whole.
std::string NickOf(std::string_view prefix);

// Nicks and channel names compared with RFC 1459's case mapping: A-Z are
// a-z, and "[]\~" are "{}|^".
bool SameNick(std::string_view a, std::string_view b);
// The form SameNick compares, for keys of maps.
std::string NickKey(std::string_view nick);

}  // namespace nb::irc

// Client-to-client requests inside a PRIVMSG or NOTICE text: "\x01ACTION
// waves\x01" is the request ACTION with the text "waves".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nb::irc {

struct Ctcp {
  std::string command;  // upper-cased: "ACTION", "VERSION"
  std::string text;     // what follows the command and one blank

  friend bool operator==(const Ctcp&, const Ctcp&) = default;
};

// A text that starts with \x01 is a request; the closing \x01 may be
// missing, as some clients leave it off. Anything else gives nullopt, and
// so does "\x01" with no command.
std::optional<Ctcp> ParseCtcp(std::string_view text);

// The request as a message text. \x01 in the command or text is dropped,
// so a request never ends early.
std::string FormatCtcp(std::string_view command, std::string_view text);

}  // namespace nb::irc

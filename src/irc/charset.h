// IRC's texts and the chat's: mIRC formatting codes taken out, UTF-8 (what
// IRC clients send today) turned into the PC's code page 437 that the chat
// holds, and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nb::irc {

// What a character the chat cannot hold becomes.
inline constexpr char kReplacement = '?';

// The text without mIRC's formatting: colours (\x03 with up to two digits,
// optionally a comma and up to two more), hex colours (\x04 with six hex
// digits, optionally a comma and six more), bold \x02, italics \x1d,
// underline \x1f, strike-through \x1e, monospace \x11, reverse \x16 and
// reset \x0f. Other bytes stay as they are. The codes are taken out rather
// than mapped to the chat's colours: a caller's line shows no colour from
// another caller either.
std::string StripFormatting(std::string_view text);

// UTF-8 to CP437: a character that CP437 has becomes its byte; a few
// common typographic ones become their plain look-alikes (curly quotes,
// dashes, the ellipsis); any other character, and each byte of a malformed
// sequence (cut short, overlong, a surrogate, beyond U+10FFFF), becomes
// kReplacement. Control characters (below 32, and 127 to 159) are dropped,
// but a tab becomes a blank. Never longer than the input.
std::string Utf8ToCp437(std::string_view utf8);

// CP437 to UTF-8 for sending: each byte from 32 up as the PC's glyph;
// control bytes are dropped, since on IRC they would be formatting codes or
// end a client request.
std::string Cp437ToUtf8Text(std::string_view cp437);

// A text from IRC as the chat holds it: formatting stripped, then CP437.
std::string ShownText(std::string_view irc_text);

// The longest prefix of at most `limit` bytes that keeps UTF-8 characters
// whole (it never ends before a continuation byte).
std::size_t Utf8CutPoint(std::string_view text, std::size_t limit);

}  // namespace nb::irc

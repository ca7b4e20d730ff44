// The PC's character set (code page 437) as Unicode, for painting the local
// screen on a UTF-8 terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nb {

// The glyph the PC shows for a byte. Control bytes 1 to 31 and 127 are the
// PC's graphics (smileys, arrows, the house), 0 is a blank and 255 a
// no-break space.
char32_t Cp437ToUnicode(std::uint8_t byte);
// Appends that glyph, UTF-8 encoded.
void AppendCp437Glyph(std::uint8_t byte, std::string* out);

// The byte whose glyph is the code point: 32 to 126 as themselves, 128 to
// 255 from the PC's table; -1 for any other (a key a CP437 caller could
// not type).
int UnicodeToCp437(char32_t code);

// How many bytes a UTF-8 character has by its first; 0 for a byte that
// cannot start one.
std::size_t Utf8SequenceLength(std::uint8_t lead);
// The code point of one whole UTF-8 character.
char32_t Utf8CodePoint(std::string_view bytes);

// The text with every byte as its glyph, UTF-8 encoded, except that tab,
// line feed and carriage return stay themselves (for diagnostic streams).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace nb

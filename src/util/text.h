// String, word, number and bit-set helpers.
//
// Texts are the program's strings of at most 255 characters. Every helper
// takes its arguments by value (or view) and returns a new text; none keeps
// state or reports errors: each has a defined result for every input.
// "Words" are runs of characters other than the blank (32); only the blank
// separates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nb {

// The longest text a length-prefixed string holds.
inline constexpr std::size_t kMaxText = 255;

// Cuts a text to at most n characters.
std::string CutText(std::string_view text, std::size_t n = kMaxText);

// A character a caller may type, and that may be shown from a drop file or
// another node's record: 32..126 and CP437's letters, signs and box
// drawing (128..254), which a BBS writes into names as they were typed
// there; never a control byte (0..31), DEL (127), 255 or "@", which could
// start an output code.
inline constexpr bool IsPlainChar(unsigned char ch) {
  return ((ch >= 32 && ch <= 126) || (ch >= 128 && ch <= 254)) && ch != '@';
}
// Only the plain characters of a text. What a drop file, another node's
// record or a damaged file says is shown through this, so it carries no
// control sequence to a caller's terminal and no output code.
std::string CleanText(std::string_view text);
// As CleanText, but keeps whole colour codes ("@", two hexadecimal digits,
// "@"), which the action texts a node posts put around names; any other
// whole code is dropped, as the sender's screen drops it.
std::string CleanColouredText(std::string_view text);
// As CleanColouredText, but colour codes go too: the words alone, for a
// reader outside the chat, which shows none of its codes.
std::string CleanUncolouredText(std::string_view text);
// CleanText and CleanColouredText into *clean, which they replace: a
// reader that cleans a text on every pass keeps the string's room.
void CleanTextInto(std::string_view text, std::string* clean);
void CleanColouredTextInto(std::string_view text, std::string* clean);

// a..z become A..Z; every other byte, letters above 127 included, stays.
std::string UpperCase(std::string_view text);
char UpperLetter(char ch);
// A..Z become a..z; everything else stays.
char LowerLetter(char ch);
std::string LowerCase(std::string_view text);
// Upper-cases the first character and each one after a blank; lower-cases
// every other A..Z ("jOHN smith" -> "John Smith", "o'NEIL" -> "O'neil").
std::string CapitalizeWords(std::string_view text);

// Remove leading / trailing blanks and NUL characters.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// Shortest decimal form, "-" for negatives.
std::string NumberText(std::int32_t value);
// Leading blanks skipped; then an optional sign and decimal digits, or "$"
// and hex digits, must be the whole rest of the text. Anything else
// (empty, trailing blanks, letters, overflow of 32 bits) gives 0. A sign
// goes with decimal digits only; hex digits give the 32-bit pattern, so
// "$FFFFFFFF" is -1.
std::int32_t TextNumber(std::string_view text);

// The n-th word (n from 1), empty when there are fewer words or n < 1.
std::string WordAt(std::string_view text, int n);
// The text from the first character of the n-th word to the end, inner and
// trailing blanks kept; empty when there are fewer words or n < 1.
std::string WordsFrom(std::string_view text, int n);

struct SplitText {
  std::string left;
  std::string right;
};
// Word wrap: the last blank at or left of column (1-based), at position k,
// splits the text: left is what precedes it, right at most column
// characters after it. No blank, or column 0, gives the whole text as left.
// A column past the end searches from the last character.
SplitText SplitAtBlank(std::string_view text, int column);

// The text n times, cut at 255 characters.
std::string RepeatText(std::string_view text, int n);
// Number of leading positions where both texts agree (at most 255).
int CommonPrefixLength(std::string_view a, std::string_view b);

// Bit sets: bit n lives in byte n / 8 at mask 1 << (n % 8). A bit outside
// the set reads as clear and is never written.
bool MaskSet(std::uint8_t byte, std::uint8_t mask);
void SetMask(std::uint8_t& byte, std::uint8_t mask);
void ClearMask(std::uint8_t& byte, std::uint8_t mask);
bool BitIsSet(std::span<const std::uint8_t> set, int n);
void SetBit(std::span<std::uint8_t> set, int n);
void ClearBit(std::span<std::uint8_t> set, int n);

}  // namespace nb

// Padding, delimiter-aware words, hexadecimal words and directory names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nb {

// Fill characters in front of / behind the text up to width; never cuts.
std::string PadLeft(std::string_view text, int width, char fill);
std::string PadRight(std::string_view text, int width, char fill);

// Words are maximal runs of characters not in delimiters.
int WordCount(std::string_view text, std::string_view delimiters);
// The n-th such word (n from 1); empty when there are fewer.
std::string ExtractWord(std::string_view text, std::string_view delimiters, int n);

// Exactly four upper-case hex digits ("00FF").
std::string HexWord(std::uint16_t value);

// Appends the path's own separator ("\" for DOS-style paths, "/" for POSIX
// ones) unless the path already ends in a separator or ":" or is empty.
std::string WithBackslash(std::string_view directory);

}  // namespace nb

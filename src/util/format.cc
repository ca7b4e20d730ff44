/*
 * Builds padded fields, picks words out of delimited lines, and forms hex words and directory
 * prefixes. FindWord locates a word as a span that ExtractWord copies out, while WordCount scans
 * by the same rule without it. Both pads go through Fill. Nothing here keeps state, and each
 * result is a new string.
 */
#include "util/format.h"

#include <cstddef>

namespace nb {
namespace {

// Start (0-based) and end of the n-th word, or start npos when there are
// fewer than n words.
struct WordSpan {
  std::size_t start = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

// Skips delimiters, then runs to the next one; `end` is exclusive. In "MAXLINES,10,20" word 2 is
// 9..11. For n below 1 the loop never runs and the result is the npos span.
WordSpan FindWord(std::string_view text, std::string_view delimiters, int n) {
  std::size_t pos = 0;
  for (int word = 1; word <= n; ++word) {
    std::size_t start = text.find_first_not_of(delimiters, pos);
    if (start == std::string_view::npos) {
      return {};
    }
    std::size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (word == n) {
      return {start, end};
    }
    pos = end;
  }
  return {};
}

std::string Fill(std::string_view text, int width, char fill, bool inFront) {
  // The sign is tested before the cast, since a negative width would turn into a huge size. Past
  // this check the subtraction below cannot wrap.
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) {
    return std::string(text);
  }
  std::string padding(static_cast<std::size_t>(width) - text.size(), fill);
  return inFront ? padding + std::string(text) : std::string(text) + padding;
}

}  // namespace

std::string PadLeft(std::string_view text, int width, char fill) {
  return Fill(text, width, fill, true);
}

std::string PadRight(std::string_view text, int width, char fill) {
  return Fill(text, width, fill, false);
}

int WordCount(std::string_view text, std::string_view delimiters) {
  int count = 0;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(delimiters, pos)) != std::string_view::npos) {
    ++count;
    // After the last word `pos` may be npos; the next search from there finds nothing and ends the
    // loop.
    pos = text.find_first_of(delimiters, pos);
  }
  return count;
}

std::string ExtractWord(std::string_view text, std::string_view delimiters, int n) {
  WordSpan word = FindWord(text, delimiters, n);
  if (word.start == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(word.start, word.end - word.start));
}

std::string HexWord(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string result(4, '0');
  // Digits are taken lowest first, so they are stored from the right: 255 gives F, F, 0, 0 from
  // the back.
  for (int i = 3; i >= 0; --i) {
    result[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return result;
}

std::string WithBackslash(std::string_view directory) {
  // A separator added to an empty name would turn it into the root directory.
  if (directory.empty()) {
    return {};
  }
  char last = directory.back();
  // "C:" means the current directory of that drive, and a separator would change it to the drive's
  // root.
  if (last == '\\' || last == '/' || last == ':') {
    return std::string(directory);
  }
  // Paths may come from DOS-era drop files or from the Linux host: one with
  // "/" and no "\" is a POSIX path and gets its own separator.
  bool posix = directory.find('/') != std::string_view::npos &&
               directory.find('\\') == std::string_view::npos;
  return std::string(directory) + (posix ? '/' : '\\');
}

}  // namespace nb

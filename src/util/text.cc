#include "util/text.h"

#include <algorithm>
#include <iterator>

namespace nb {
namespace {

constexpr char kBlank = ' ';

bool IsBlankOrNul(char ch) {
  return ch == kBlank || ch == '\0';
}

// Position (0-based) of the first character of the n-th blank-separated
// word, or npos when the text has fewer than n words.
std::size_t WordStart(std::string_view text, int n) {
  if (n < 1) {
    return std::string_view::npos;
  }
  std::size_t pos = 0;
  // Goes from word start to the blank after it and on to the next start. In "ab cd" word 2 is
  // found by 0, 2, 3. Running out of text at either search gives npos.
  for (int word = 1;; ++word) {
    pos = text.find_first_not_of(kBlank, pos);
    if (pos == std::string_view::npos || word == n) {
      return pos;
    }
    pos = text.find(kBlank, pos);
    if (pos == std::string_view::npos) {
      return pos;
    }
  }
}

int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') {
    return ch - '0';
  }
  if (ch >= 'A' && ch <= 'F') {
    return ch - 'A' + 10;
  }
  if (ch >= 'a' && ch <= 'f') {
    return ch - 'a' + 10;
  }
  return -1;
}

// "$" already consumed. The digits give the 32-bit pattern, so "$FFFFFFFF"
// is -1; more than 32 bits of value is an overflow.
std::int32_t HexNumber(std::string_view digits) {
  if (digits.empty()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (char ch : digits) {
    int digit = HexDigitValue(ch);
    if (digit < 0) {
      return 0;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Tested after each digit, so `value` never outgrows 64 bits however long the text is. Leading
    // zeros do no harm, as the value is limited and not the number of digits.
    if (value > 0xFFFFFFFFu) {
      return 0;
    }
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// One sign at most is taken off; a sign alone, or a second one, gives 0.
std::int32_t DecimalNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return 0;
  }
  // -2147483648 is representable, +2147483648 is not.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') {
      return 0;
    }
    value = value * 10 + (ch - '0');
    if (value > limit) {
      return 0;
    }
  }
  // The negation is done in 64 bits, where 2147483648 still has a place, and only the result is
  // narrowed.
  return static_cast<std::int32_t>(negative ? -value : value);
}

// Bits outside the set read as clear and are never written.
bool InSet(std::size_t setSize, int n) {
  // The sign test must come first: cast to an unsigned size, a negative n would become a huge
  // number.
  return n >= 0 && static_cast<std::size_t>(n) / 8 < setSize;
}

// Needs n of 0 or more, which callers ensure through InSet. Bit 10 has mask 4 in byte 1.
std::uint8_t BitMask(int n) {
  return static_cast<std::uint8_t>(1u << (n % 8));
}

}  // namespace

std::string CutText(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, n));
}

void CleanTextInto(std::string_view text, std::string* clean) {
  const auto plain = [](char ch) { return IsPlainChar(static_cast<unsigned char>(ch)); };
  // Most texts are plain throughout: their plain start is copied whole.
  const auto first_other = std::find_if_not(text.begin(), text.end(), plain);
  clean->assign(text.begin(), first_other);
  std::copy_if(first_other, text.end(), std::back_inserter(*clean), plain);
}

std::string CleanText(std::string_view text) {
  std::string clean;
  CleanTextInto(text, &clean);
  return clean;
}

namespace {

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

bool IsColourCode(std::string_view code) {
  return code.size() == 2 && IsHexDigit(code[0]) && IsHexDigit(code[1]);
}

}  // namespace

namespace {

void CleanCodedText(std::string_view text, bool keep_colours, std::string* out) {
  std::string& clean = *out;
  clean.clear();
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t close = text[i] == '@' ? text.find('@', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos) {
      // A whole code: a colour stays, any other is dropped as the sender's
      // own screen drops it.
      const std::string_view code = text.substr(i + 1, close - i - 1);
      if (keep_colours && IsColourCode(code)) {
        clean.append(text.substr(i, close - i + 1));
      }
      i = close;
    } else if (IsPlainChar(static_cast<unsigned char>(text[i]))) {
      clean += text[i];
    }
  }
}

}  // namespace

void CleanColouredTextInto(std::string_view text, std::string* clean) {
  CleanCodedText(text, true, clean);
}

std::string CleanColouredText(std::string_view text) {
  std::string clean;
  CleanCodedText(text, true, &clean);
  return clean;
}

std::string CleanUncolouredText(std::string_view text) {
  std::string clean;
  CleanCodedText(text, false, &clean);
  return clean;
}

// Works on plain ASCII ranges, where the cases lie 32 apart, so the locale has no influence.
char UpperLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

char LowerLetter(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), UpperLetter);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), LowerLetter);
  return result;
}

std::string CapitalizeWords(std::string_view text) {
  std::string result(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    // The previous character has already been converted, but case changes never make or remove a
    // blank, so the test holds.
    bool startsWord = i == 0 || result[i - 1] == kBlank;
    result[i] = startsWord ? UpperLetter(result[i]) : LowerLetter(result[i]);
  }
  return result;
}

std::string TrimLeft(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlankOrNul(text[first])) {
    ++first;
  }
  // For a text of blanks only, `first` equals the size, which substr accepts and answers with an
  // empty text.
  return std::string(text.substr(first));
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlankOrNul(text[end - 1])) {
    --end;
  }
  return std::string(text.substr(0, end));
}

std::string NumberText(std::int32_t value) {
  return std::to_string(value);
}

// Only leading blanks are skipped: " 12" is 12, but "12 " is 0, because DecimalNumber rejects the
// trailing blank.
std::int32_t TextNumber(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) {
    return 0;
  }
  text.remove_prefix(first);
  if (text.front() == '$') {
    return HexNumber(text.substr(1));
  }
  return DecimalNumber(text);
}

std::string WordAt(std::string_view text, int n) {
  std::size_t start = WordStart(text, n);
  if (start == std::string_view::npos) {
    return {};
  }
  std::size_t end = text.find(kBlank, start);
  // substr takes a length, not an end; npos as the length means the rest of the text.
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string WordsFrom(std::string_view text, int n) {
  std::size_t start = WordStart(text, n);
  if (start == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(start));
}

SplitText SplitAtBlank(std::string_view text, int column) {
  // A column past the end searches from the last character: there are no
  // blanks beyond it.
  std::size_t from = std::min(static_cast<std::size_t>(std::max(column, 0)), text.size());
  // `k` is 1-based, so the blank is at k - 1 and substr(k) starts right after it. "hello big" at
  // column 7 finds k = 6 and gives "hello" and "big". The loop runs only for a column of at least
  // 1, so the cast below never sees a negative.
  for (std::size_t k = from; k >= 1; --k) {
    if (text[k - 1] == kBlank) {
      return {std::string(text.substr(0, k - 1)),
              std::string(text.substr(k, static_cast<std::size_t>(column)))};
    }
  }
  return {std::string(text), {}};
}

std::string RepeatText(std::string_view text, int n) {
  std::string result;
  // Stops once 255 characters are reached, so a large n costs no extra memory. Four characters
  // repeated reach 256 after 64 rounds, and CutText takes off the last one.
  for (int i = 0; i < n && result.size() < kMaxText; ++i) {
    result += text;
  }
  return CutText(result);
}

int CommonPrefixLength(std::string_view a, std::string_view b) {
  // The shortest of the three bounds keeps both index accesses inside their texts.
  std::size_t limit = std::min({a.size(), b.size(), kMaxText});
  std::size_t n = 0;
  while (n < limit && a[n] == b[n]) {
    ++n;
  }
  return static_cast<int>(n);
}

// All bits of the mask must be set, not just one; a mask of 0 is therefore always met.
bool MaskSet(std::uint8_t byte, std::uint8_t mask) {
  return (byte & mask) == mask;
}

void SetMask(std::uint8_t& byte, std::uint8_t mask) {
  byte |= mask;
}

void ClearMask(std::uint8_t& byte, std::uint8_t mask) {
  // `~` works on an int and sets the upper bits too; the cast keeps the low eight.
  byte = static_cast<std::uint8_t>(byte & ~mask);
}

bool BitIsSet(std::span<const std::uint8_t> set, int n) {
  // The order matters: a span's [] is not required to check its index, so InSet must decide before
  // the byte is read.
  return InSet(set.size(), n) && MaskSet(set[n / 8], BitMask(n));
}

void SetBit(std::span<std::uint8_t> set, int n) {
  if (InSet(set.size(), n)) {
    SetMask(set[n / 8], BitMask(n));
  }
}

// A number outside the set is ignored, which matches BitIsSet reading it as clear.
void ClearBit(std::span<std::uint8_t> set, int n) {
  if (InSet(set.size(), n)) {
    ClearMask(set[n / 8], BitMask(n));
  }
}

}  // namespace nb

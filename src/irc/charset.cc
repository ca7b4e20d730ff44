#include "irc/charset.h"

#include <cstdint>

#include "platform/cp437.h"

namespace nb::irc {

namespace {

constexpr char kBold = '\x02';
constexpr char kColour = '\x03';
constexpr char kHexColour = '\x04';
constexpr char kReset = '\x0f';
constexpr char kMonospace = '\x11';
constexpr char kReverse = '\x16';
constexpr char kItalics = '\x1d';
constexpr char kStrikeThrough = '\x1e';
constexpr char kUnderline = '\x1f';

bool IsToggle(char ch) {
  switch (ch) {
    case kBold:
    case kReset:
    case kMonospace:
    case kReverse:
    case kItalics:
    case kStrikeThrough:
    case kUnderline:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}
bool IsHexDigit(char ch) {
  return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// How many characters from `at` satisfy the test, at most `most`.
template <typename Test>
std::size_t RunOf(std::string_view text, std::size_t at, std::size_t most, Test test) {
  std::size_t n = 0;
  while (n < most && at + n < text.size() && test(text[at + n])) {
    ++n;
  }
  return n;
}

// The length of a colour's arguments after its code: a foreground of up to
// `digits`, then a comma and a background only when a digit follows it.
template <typename Test>
std::size_t ColourArguments(std::string_view text, std::size_t at, std::size_t digits, Test test) {
  const std::size_t fore = RunOf(text, at, digits, test);
  if (fore == 0) {
    return 0;
  }
  const std::size_t comma = at + fore;
  if (comma < text.size() && text[comma] == ',') {
    const std::size_t back = RunOf(text, comma + 1, digits, test);
    if (back > 0) {
      return fore + 1 + back;
    }
  }
  return fore;
}

// The code point of the UTF-8 character at `at` and its length; length 0
// when the bytes there are no well-formed character.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

bool SecondByteFits(std::uint8_t lead, std::uint8_t second) {
  if (lead == 0xE0) {
    return second >= 0xA0;  // shorter forms are overlong
  }
  if (lead == 0xED) {
    return second <= 0x9F;  // above are the surrogates
  }
  if (lead == 0xF0) {
    return second >= 0x90;
  }
  if (lead == 0xF4) {
    return second <= 0x8F;  // beyond U+10FFFF
  }
  return true;
}

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::size_t length = Utf8SequenceLength(byte(at));
  if (length == 0 || at + length > text.size()) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return {};
    }
  }
  if (length > 1 && !SecondByteFits(byte(at), byte(at + 1))) {
    return {};
  }
  return {Utf8CodePoint(text.substr(at, length)), length};
}

// Typographic characters that CP437 lacks but whose plain form reads the
// same.
std::string_view LookAlike(char32_t code) {
  switch (code) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return "-";
    case 0x2026:
      return "...";
    default:
      return {};
  }
}

bool IsControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

void AppendCp437(char32_t code, std::string* out) {
  if (code == '\t') {
    out->push_back(' ');
    return;
  }
  if (IsControl(code)) {
    return;
  }
  const int byte = UnicodeToCp437(code);
  if (byte >= 0) {
    out->push_back(static_cast<char>(byte));
    return;
  }
  const std::string_view plain = LookAlike(code);
  out->append(plain.empty() ? std::string_view(&kReplacement, 1) : plain);
}

}  // namespace

std::string StripFormatting(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char ch = text[at];
    if (ch == kColour) {
      at += ColourArguments(text, at + 1, 2, IsDigit);
    } else if (ch == kHexColour) {
      at += ColourArguments(text, at + 1, 6, IsHexDigit);
    } else if (!IsToggle(ch)) {
      out.push_back(ch);
    }
  }
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded decoded = DecodeAt(utf8, at);
    if (decoded.length == 0) {
      out.push_back(kReplacement);
      ++at;
      continue;
    }
    AppendCp437(decoded.code, &out);
    at += decoded.length;
  }
  return out;
}

std::string Cp437ToUtf8Text(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte >= 0x20 && byte != 0x7F) {
      AppendCp437Glyph(byte, &out);
    }
  }
  return out;
}

std::string ShownText(std::string_view irc_text) {
  return Utf8ToCp437(StripFormatting(irc_text));
}

std::size_t Utf8CutPoint(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) {
    return text.size();
  }
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    --at;
  }
  return at;
}

}  // namespace nb::irc

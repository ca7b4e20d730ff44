#include "platform/cp437.h"

#include <array>

namespace nb {

namespace {

constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

constexpr char32_t CodeOf(std::uint8_t byte) {
  if (byte < 0x20) {
    return kLow[byte];
  }
  if (byte == 0x7F) {
    return 0x2302;  // the house
  }
  if (byte < 0x80) {
    return byte;
  }
  return kHigh[byte - 0x80];
}

// Every glyph's UTF-8 bytes, worked out once by the compiler: the painter
// writes one for each cell it draws.
struct Utf8Glyph {
  char bytes[3] = {};
  std::uint8_t size = 0;
};

constexpr Utf8Glyph GlyphOf(std::uint8_t byte) {
  const char32_t code = CodeOf(byte);
  Utf8Glyph glyph;
  if (code < 0x80) {
    glyph.bytes[0] = static_cast<char>(code);
    glyph.size = 1;
  } else if (code < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    glyph.size = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    glyph.size = 3;
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    glyphs[static_cast<std::size_t>(byte)] = GlyphOf(static_cast<std::uint8_t>(byte));
  }
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return CodeOf(byte);
}

int UnicodeToCp437(char32_t code) {
  if (code >= 0x20 && code < 0x7F) {
    return static_cast<int>(code);
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (kHigh[byte - 0x80] == code) {
      return byte;
    }
  }
  return -1;
}

std::size_t Utf8SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

char32_t Utf8CodePoint(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  static constexpr std::uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = byte(0) & kLeadBits[bytes.size()];
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return code;
}

void AppendCp437Glyph(std::uint8_t byte, std::string* out) {
  const Utf8Glyph& glyph = kGlyphs[byte];
  if (glyph.size == 1) {
    out->push_back(glyph.bytes[0]);
  } else {
    out->append(glyph.bytes, glyph.size);
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte == '\t' || byte == '\n' || byte == '\r') {
      out.push_back(ch);
    } else {
      AppendCp437Glyph(byte, &out);
    }
  }
  return out;
}

}  // namespace nb

#include "platform/cp437.h"

#include <set>

#include <gtest/gtest.h>

namespace nb {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');  // smiley
  EXPECT_EQ(Cp437ToUnicode(0x1F), U'\u25BC');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(0x80), U'\u00C7');
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'\u2502');  // single vertical line
  EXPECT_EQ(Cp437ToUnicode(0xC9), U'\u2554');  // double top-left corner
  EXPECT_EQ(Cp437ToUnicode(0xDB), U'\u2588');  // full block
  EXPECT_EQ(Cp437ToUnicode(0xE1), U'\u00DF');
  EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
}

TEST(Cp437Test, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> glyphs;
  // Starts at 1 because byte 0 is a blank like byte 32, and the set would merge the two.
  for (int byte = 1; byte < 256; ++byte) {
    glyphs.insert(Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
  }
  EXPECT_EQ(glyphs.size(), 255u);
}

// Each byte's UTF-8 form is one whole sequence that reads back as its glyph.
TEST(Cp437Test, EveryGlyphIsWrittenAsItsUtf8Sequence) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string out = "x";
    AppendCp437Glyph(static_cast<std::uint8_t>(byte), &out);
    const std::string_view sequence = std::string_view(out).substr(1);
    ASSERT_FALSE(sequence.empty()) << byte;
    EXPECT_EQ(Utf8SequenceLength(static_cast<std::uint8_t>(sequence[0])), sequence.size()) << byte;
    EXPECT_EQ(Utf8CodePoint(sequence), Cp437ToUnicode(static_cast<std::uint8_t>(byte))) << byte;
  }
}

TEST(Cp437Test, Utf8Text) {
  // The literals are split before "e", a hex digit that would otherwise be read as part of the \x
  // escape.
  EXPECT_EQ(Cp437ToUtf8("Gr\x81\xE1"
                        "e\r\n"),
            "Gr\xC3\xBC\xC3\x9F"
            "e\r\n");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
}

}  // namespace
}  // namespace nb

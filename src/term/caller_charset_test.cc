#include "term/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fake_platform.h"
#include "term/terminal_testing.h"

namespace nb {
namespace {

std::string ReadAll(CallerLine& line) {
  std::string keys;
  while (line.HasInput()) {
    keys.push_back(static_cast<char>(line.Read()));
  }
  return keys;
}

TEST(CallerCharsetTest, TheUpperHalfGoesOutAsUnicodeAndComesBackAsCp437) {
  test::CallerSide side;
  Utf8CallerLine line(side);
  // A banner's box corner and shade, a colour sequence, plain text.
  line.WriteString("\xC9\xB0\x1b[1;36mhi\r\n");
  line.Write(0xDB);
  EXPECT_EQ(side.sent, "\u2554\u2591\x1b[1;36mhi\r\n\u2588");
  // Typed: "é" (CP437 0x82), "£" (0x9C), a snowman (no CP437 glyph:
  // dropped), a stray continuation byte (dropped), Enter.
  side.Type("\xC3\xA9\xC2\xA3\xE2\x98\x83\x80\r");
  EXPECT_EQ(ReadAll(line), "\x82\x9C\r");
  // A character cut short by an ASCII byte loses itself, not the byte.
  side.Type("\xC3x");
  EXPECT_EQ(ReadAll(line), "x");
  // One that arrives in pieces waits for the rest.
  side.Type("\xE2\x96");
  EXPECT_FALSE(line.HasInput());
  side.Type("\x91");  // U+2591, the light shade
  EXPECT_EQ(ReadAll(line), "\xB0");
}

TEST(CallerCharsetTest, TheChoiceIsReadInAnyCase) {
  EXPECT_EQ(CharsetChoiceOf("utf8"), CharsetChoice::kUtf8);
  EXPECT_EQ(CharsetChoiceOf(" UTF-8 "), CharsetChoice::kUtf8);
  EXPECT_EQ(CharsetChoiceOf("Auto"), CharsetChoice::kAuto);
  EXPECT_EQ(CharsetChoiceOf("cp437"), CharsetChoice::kCp437);
  EXPECT_EQ(CharsetChoiceOf("CP-437"), CharsetChoice::kCp437);
  // Unset, the terminal is asked: most callers' terminals speak UTF-8.
  EXPECT_EQ(CharsetChoiceOf(""), CharsetChoice::kAuto);
  EXPECT_EQ(CharsetChoiceOf("latin1"), CharsetChoice::kAuto);
}

TEST(CallerCharsetTest, TheTerminalsAnswerDecidesAndTypedKeysAreKept) {
  struct Case {
    const char* answer;
    bool utf8;
    const char* typed;
  };
  const Case cases[] = {
      {"\x1b[5;2R", true, ""},                        // one column on: UTF-8
      {"\x1b[5;3R", false, ""},                       // two: each byte a glyph
      {"a\x1b[12;2Rb", true, "ab"}, {"", false, ""},  // no answer: CP437
      {"xyz", false, "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakePlatform host;
    test::CallerSide side;
    side.Type(c.answer);
    std::string typed;
    EXPECT_EQ(TerminalSpeaksUtf8(side, host.clock(), &typed), c.utf8);
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(side.sent, "\r\xC3\xA9\x1b[6n\r\x1b[K");
  }
}

}  // namespace
}  // namespace nb

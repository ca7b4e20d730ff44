#include "platform/console/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nb {
namespace {

using Keys = std::vector<int>;

// Feeds all bytes at one moment and collects what is ready.
Keys Decode(KeyDecoder& decoder, const std::string& bytes, std::int64_t now_ms = 0) {
  for (char ch : bytes) {
    decoder.Feed(static_cast<std::uint8_t>(ch), now_ms);
  }
  Keys keys;
  while (decoder.KeyReady()) {
    keys.push_back(decoder.TakeKey());
  }
  return keys;
}

Keys Decode(const std::string& bytes) {
  KeyDecoder decoder;
  return Decode(decoder, bytes);
}

TEST(KeyDecoderTest, FunctionKeysInEveryEncoding) {
  struct Case {
    const char* terminal;
    std::vector<std::string> f1_to_f10;
  } cases[] = {
      {"xterm/tmux",
       {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
        "\x1b[20~", "\x1b[21~"}},
      {"vt220/rxvt",
       {"\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~", "\x1b[17~", "\x1b[18~",
        "\x1b[19~", "\x1b[20~", "\x1b[21~"}},
      {"linux",
       {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E", "\x1b[17~", "\x1b[18~", "\x1b[19~",
        "\x1b[20~", "\x1b[21~"}},
  };
  for (const Case& c : cases) {
    for (int key = 1; key <= 10; ++key) {
      EXPECT_EQ(Decode(c.f1_to_f10[key - 1]), (Keys{0, 58 + key})) << c.terminal << " F" << key;
    }
  }
}

TEST(KeyDecoderTest, ModifiedAndOtherExtendedKeys) {
  struct Case {
    const char* bytes;
    Keys keys;
  } cases[] = {
      {"\x1b[1;2P", {0, 84}},    // Shift+F1
      {"\x1b[21;5~", {0, 103}},  // Ctrl+F10
      {"\x1b[1;3Q", {0, 105}},   // Alt+F2
      {"\x1b[12$", {0, 85}},     // rxvt Shift+F2
      {"\x1b[12^", {0, 95}},     // rxvt Ctrl+F2
      {"\x1b[23~", {0, 133}},    // F11
      {"\x1b[24;2~", {0, 136}},  // Shift+F12
      {"\x1b[A", {0, 72}},
      {"\x1bOB", {0, 80}},
      {"\x1b[1;2C", {0, 77}},
      {"\x1b[H", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[1;7P", {}},   // Ctrl+Alt+F1: no PC code, dropped
      {"\x1b[1;5A", {}},   // Ctrl+Up: dropped
      {"\x1b[99~", {}},    // unknown: dropped
      {"\x1b[?1;2c", {}},  // a terminal report: dropped
      {"\x1bOx", {}},
      {"\x1b[99999999999~", {}},    // a parameter past any key's, and past int
      {"\x1b[15;9999999999~", {}},  // the same in the modifier
  };
  for (const Case& c : cases) {
    // The byte after a finished sequence is an ordinary key again.
    Keys expected = c.keys;
    expected.push_back('z');
    EXPECT_EQ(Decode(std::string(c.bytes) + "z"), expected) << c.bytes + 1;
  }
}

TEST(KeyDecoderTest, OrdinaryBytesAsTyped) {
  EXPECT_EQ(Decode("aZ\r\x03\x1a"), (Keys{'a', 'Z', 13, 3, 26}));
  EXPECT_EQ(Decode("\x7f"), (Keys{8}));  // the Backspace key
  // NUL is the extended key Ctrl-@ (scan code 3), never a bare prefix.
  EXPECT_EQ(Decode(std::string("\0D", 2)), (Keys{0, 3, 'D'}));
}

// The console's UTF-8 becomes the CP437 the door speaks.
TEST(KeyDecoderTest, Utf8CharactersArriveAsTheirCp437Bytes) {
  EXPECT_EQ(Decode("Jos\xC3\xA9 M\xC3\xBC"), (Keys{'J', 'o', 's', 0x82, ' ', 'M', 0x81}));
  EXPECT_EQ(Decode("\xE2\x95\x94\xE2\x96\xA0"), (Keys{0xC9, 0xFE}));  // box, square
  // Not in CP437 (the euro sign, an emoji), no UTF-8, or cut short: dropped,
  // and the byte that cut it short still counts.
  EXPECT_EQ(Decode("a\xE2\x82\xAC\xF0\x9F\x98\x80"
                   "b"),
            (Keys{'a', 'b'}));
  EXPECT_EQ(Decode("\x80\xff\xC3z\xC3\x1bOP"), (Keys{'z', 0, 59}));
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\xC3", 0), Keys{});
  EXPECT_EQ(Decode(decoder, "\xA9", 5000), (Keys{0x82}));
}

TEST(KeyDecoderTest, LoneEscapeArrivesAfterTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b", 1000), Keys{});
  EXPECT_TRUE(decoder.sequence_pending());
  EXPECT_EQ(decoder.deadline_ms(), 1000 + KeyDecoder::kEscapeTimeoutMs);
  decoder.Expire(1049);
  EXPECT_FALSE(decoder.KeyReady());
  decoder.Expire(1050);
  EXPECT_EQ(Decode(decoder, ""), (Keys{27}));
  EXPECT_FALSE(decoder.sequence_pending());
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsWithinTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b[", 0), Keys{});
  EXPECT_EQ(Decode(decoder, "1", 20), Keys{});
  EXPECT_EQ(Decode(decoder, "5~", 40), (Keys{0, 63}));
}

TEST(KeyDecoderTest, UnfinishedSequencesPassThroughAsTyped) {
  KeyDecoder decoder;
  // Timed out part way: the bytes so far are keys, the late byte follows.
  EXPECT_EQ(Decode(decoder, "\x1b[1", 0), Keys{});
  EXPECT_EQ(Decode(decoder, "5", 100), (Keys{27, '[', '1', '5'}));
  // ESC then a letter (Alt+x on most terminals).
  EXPECT_EQ(Decode("\x1bx"), (Keys{27, 'x'}));
  // A control byte cannot continue a sequence.
  EXPECT_EQ(Decode("\x1b[\r"), (Keys{27, '[', 13}));
  // ESC ESC: the first passes, the second starts again.
  EXPECT_EQ(Decode("\x1b\x1bOP"), (Keys{27, 0, 59}));
}

TEST(KeyDecoderTest, RunawaySequenceIsDropped) {
  EXPECT_EQ(Decode("\x1b[" + std::string(40, '1') + "~a"), (Keys{'a'}));
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b[" + std::string(40, ';'), 0), Keys{});
  decoder.Expire(1000);
  EXPECT_EQ(Decode(decoder, "b", 1000), (Keys{'b'}));
}

}  // namespace
}  // namespace nb

#include "irc/charset.h"

#include <gtest/gtest.h>

#include "irc/ctcp.h"

namespace nb::irc {
namespace {

TEST(CtcpTest, Parse) {
  struct Case {
    std::string text;
    std::optional<Ctcp> ctcp;
  } cases[] = {
      {"\001ACTION waves\001", Ctcp{"ACTION", "waves"}},
      {"\001action waves at Ann\001", Ctcp{"ACTION", "waves at Ann"}},
      {"\001VERSION\001", Ctcp{"VERSION", ""}},
      {"\001ACTION no closing mark", Ctcp{"ACTION", "no closing mark"}},
      {"\001PING 123\001trailing", Ctcp{"PING", "123"}},
      {"\001\001", std::nullopt},
      {"\001", std::nullopt},
      {"plain \001ACTION x\001", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCtcp(c.text), c.ctcp) << c.text;
  }
}

TEST(CtcpTest, FormatNeverEndsEarly) {
  EXPECT_EQ(FormatCtcp("ACTION", "waves"), "\001ACTION waves\001");
  EXPECT_EQ(FormatCtcp("VERSION", ""), "\001VERSION\001");
  EXPECT_EQ(FormatCtcp("ACTION", "a\001b"), "\001ACTION ab\001");
  EXPECT_EQ(ParseCtcp(FormatCtcp("ACTION", "x\001y")), (Ctcp{"ACTION", "xy"}));
}

TEST(StripFormattingTest, Codes) {
  struct Case {
    std::string text;
    std::string plain;
  } cases[] = {
      {"\002bold\x02 \x1ditalic\x1d \x1funder\x1f \x1estrike\x1e \x11mono\x11 \x16rev\x16",
       "bold italic under strike mono rev"},
      {"\0034red\x03 normal", "red normal"},
      {"\00304,12both\x0f", "both"},
      {"\003123", "3"},            // two digits at most
      {"\x03,5comma", ",5comma"},  // no foreground: the comma is text
      {"\0034,text", ",text"},     // a comma without a digit stays
      {"\00304,123", "3"},
      {"\004FF00AAhex\x04", "hex"},
      {"\004ff00aa,000000both", "both"},
      {"\x04zz", "zz"},
      {"\x03", ""},
      {"end\0031", "end"},
      {"\x1b[31mescape\x1b[0m", "\x1b[31mescape\x1b[0m"},  // not formatting: left to the charset
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripFormatting(c.text), c.plain) << c.text;
  }
}

TEST(Utf8ToCp437Test, Characters) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xc3\xa9 \xc3\x84rger", "caf\x82 \x8erger"},
      {"\xe2\x94\x80\xe2\x96\x88", "\xc4\xdb"},  // box drawing, full block
      {"\xc2\xa0", "\xff"},                      // no-break space
      {"\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x98it\xe2\x80\x99s\xe2\x80\x99",
       "\"quoted\" 'it's'"},
      {"a\xe2\x80\x94"
       "b\xe2\x80\xa6",
       "a-b..."},
      {"\xf0\x9f\x98\x80 emoji", "? emoji"},  // unmapped
      {"\xe4\xb8\xad", "?"},
      {"tab\there", "tab here"},
      {"bell\x07 esc\x1b[31m del\x7f", "bell esc[31m del"},
      {"\xc2\x9b"
       "c1",
       "c1"},  // a C1 control: dropped
      // Malformed: each bad byte becomes one replacement.
      {"\xc3", "?"},  // cut short
      {"\xc3x", "?x"},
      {"\xff\xfe", "??"},            // never in UTF-8
      {"\xc0\xaf", "??"},            // overlong
      {"\xe0\x80\xaf", "???"},       // overlong
      {"\xed\xa0\x80", "???"},       // a surrogate
      {"\xf4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\x80loose", "?loose"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Utf8ToCp437Test, EveryByteSafe) {
  // Every byte pair: the result is never longer than the input and holds
  // no control byte.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      const std::string out = Utf8ToCp437(in);
      ASSERT_LE(out.size(), in.size());
      for (char ch : out) {
        ASSERT_GE(static_cast<unsigned char>(ch), 0x20) << a << " " << b;
        ASSERT_NE(static_cast<unsigned char>(ch), 0x7f) << a << " " << b;
      }
    }
  }
}

TEST(Cp437ToUtf8TextTest, RoundTrip) {
  EXPECT_EQ(Cp437ToUtf8Text("caf\x82"), "caf\xc3\xa9");
  EXPECT_EQ(Cp437ToUtf8Text("\xc4\xdb"), "\xe2\x94\x80\xe2\x96\x88");
  EXPECT_EQ(Cp437ToUtf8Text(std::string("a\001\002\003\r\n\0\177b", 10)), "ab");
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7f) {
      continue;
    }
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8Text(one)), one) << byte;
  }
}

TEST(ShownTextTest, HostileText) {
  EXPECT_EQ(ShownText("\0034,1\x02\xe2\x80\x9chi\xe2\x80\x9d\x0f\x1b]0;title\x07"),
            "\"hi\"]0;title");
}

TEST(Utf8CutPointTest, KeepsCharactersWhole) {
  EXPECT_EQ(Utf8CutPoint("abc", 5), 3u);
  EXPECT_EQ(Utf8CutPoint("abc", 2), 2u);
  EXPECT_EQ(Utf8CutPoint("a\xc3\xa9", 2), 1u);
  EXPECT_EQ(Utf8CutPoint("a\xe2\x82\xac", 3), 1u);
  EXPECT_EQ(Utf8CutPoint("a\xe2\x82\xac", 4), 4u);
}

}  // namespace
}  // namespace nb::irc

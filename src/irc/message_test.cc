#include "irc/message.h"

#include <gtest/gtest.h>

namespace nb::irc {
namespace {

using Params = std::vector<std::string>;

TEST(MessageParseTest, Grammar) {
  struct Case {
    std::string line;
    std::optional<Message> message;
  } cases[] = {
      {"PING :irc.example.net", Message{"", "PING", {"irc.example.net"}}},
      {":nick!user@host PRIVMSG #chan :hello there",
       Message{"nick!user@host", "PRIVMSG", {"#chan", "hello there"}}},
      {":irc.example.net 001 Bob :Welcome", Message{"irc.example.net", "001", {"Bob", "Welcome"}}},
      {"privmsg #a :x", Message{"", "PRIVMSG", {"#a", "x"}}},  // command upper-cased
      {"PRIVMSG #a :", Message{"", "PRIVMSG", {"#a", ""}}},    // empty trailing
      {"PRIVMSG #a ::colon", Message{"", "PRIVMSG", {"#a", ":colon"}}},
      {"PRIVMSG #a a:b", Message{"", "PRIVMSG", {"#a", "a:b"}}},  // ':' inside a middle
      {"JOIN #a", Message{"", "JOIN", {"#a"}}},
      {"QUIT", Message{"", "QUIT", {}}},
      {"MODE  #a   +o  Bob", Message{"", "MODE", {"#a", "+o", "Bob"}}},  // runs of blanks
      {"NOTICE #a :  spaced  ", Message{"", "NOTICE", {"#a", "  spaced  "}}},
      {"@time=2020-01-01T00:00:00Z :n!u@h PRIVMSG #a :tagged",
       Message{"n!u@h", "PRIVMSG", {"#a", "tagged"}}},
      // The fifteenth parameter takes the rest, blanks and all.
      {"CMD 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
       Message{
           "",
           "CMD",
           {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15 16"}}},
      {"CMD 1 2 3 4 5 6 7 8 9 10 11 12 13 14 :last one",
       Message{"",
               "CMD",
               {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                "last one"}}},
      {"", std::nullopt},
      {":prefix.only", std::nullopt},          // missing command
      {":prefix.only ", std::nullopt},         // missing command
      {": PRIVMSG #a :x", std::nullopt},       // empty prefix
      {" PRIVMSG #a :x", std::nullopt},        // a blank before the command
      {"12 #a", std::nullopt},                 // two digits
      {"1234 #a", std::nullopt},               // four digits
      {"PRIV2MSG #a", std::nullopt},           // digits among letters
      {"PRIVMSG #a :bare\rCR", std::nullopt},  // a bare CR
      {"PRIVMSG #a :lf\nin", std::nullopt},    // a bare LF
      {std::string("PRIVMSG #a :nul\0x", 17), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.line), c.message) << c.line;
  }
}

TEST(MessageFormatTest, Lines) {
  struct Case {
    Message message;
    std::string line;
  } cases[] = {
      {{"", "PRIVMSG", {"#a", "hello there"}}, "PRIVMSG #a :hello there\r\n"},
      {{"", "JOIN", {"#a"}}, "JOIN #a\r\n"},
      {{"", "PONG", {"irc.example.net"}}, "PONG irc.example.net\r\n"},
      {{"", "PRIVMSG", {"#a", ""}}, "PRIVMSG #a :\r\n"},
      {{"", "PRIVMSG", {"#a", ":smile"}}, "PRIVMSG #a ::smile\r\n"},
      {{"srv", "QUIT", {}}, ":srv QUIT\r\n"},
      // What could end the line or shift the parameters is dropped.
      {{"", "PRIVMSG", {"#a", "one\r\nQUIT :two"}}, "PRIVMSG #a :oneQUIT :two\r\n"},
      {{"", "PRIVMSG", {"#a b", "x"}}, "PRIVMSG #ab x\r\n"},
      {{"", "PRIVMSG", {":#a", "x"}}, "PRIVMSG #a x\r\n"},
      {{"", "KICK", {"", "Bob", "bye now"}}, "KICK * Bob :bye now\r\n"},
      {{"", "PRIVMSG", {std::string("#a\0", 3), std::string("x\0y", 3)}}, "PRIVMSG #a xy\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.message), c.line) << c.line;
  }
}

TEST(MessageFormatTest, LongLinesAreCutWholeCharacters) {
  const std::string head = "PRIVMSG #a :";
  struct Case {
    std::string text;
    std::size_t expected_length;  // CR LF included
  } cases[] = {
      {"a " + std::string(496, 'x'), 512},               // exactly fits
      {"a " + std::string(600, 'x'), 512},               // cut
      {"a " + std::string(495, 'x') + "\xc3\xa9", 511},  // the last character would not fit
      {"a " + std::string(494, 'x') + "\xe2\x82\xac", 510},
  };
  for (const Case& c : cases) {
    const std::string line = Format({"", "PRIVMSG", {"#a", c.text}});
    EXPECT_EQ(line.size(), c.expected_length);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), line.size() - 2);
    EXPECT_EQ(Parse(line.substr(0, line.size() - 2))->params[1],
              c.text.substr(0, c.expected_length - 2 - head.size()));
  }
}

TEST(MessageFormatTest, ParsesBackToItself) {
  const Message messages[] = {
      {"n!u@h", "PRIVMSG", {"#chan", "a line: with colons"}},
      {"", "USER", {"natterby", "0", "*", "natterby Harbour"}},
      {"", "NOTICE", {"Bob", ""}},
      {"", "PING", {"x"}},
  };
  for (const Message& message : messages) {
    const std::string line = Format(message);
    EXPECT_EQ(Parse(line.substr(0, line.size() - 2)), message) << line;
  }
}

TEST(NickTest, NickOfPrefix) {
  EXPECT_EQ(NickOf("Ann!ann@example.net"), "Ann");
  EXPECT_EQ(NickOf("Ann@example.net"), "Ann");
  EXPECT_EQ(NickOf("Ann"), "Ann");
  EXPECT_EQ(NickOf("irc.example.net"), "irc.example.net");
  EXPECT_EQ(NickOf(""), "");
}

TEST(NickTest, RfcCaseMapping) {
  EXPECT_TRUE(SameNick("Ann", "aNN"));
  EXPECT_TRUE(SameNick("[Bob]\\~", "{bob}|^"));
  EXPECT_TRUE(SameNick("#Chan", "#chan"));
  EXPECT_FALSE(SameNick("Ann", "Anna"));
  EXPECT_FALSE(SameNick("Ann", "Ann_"));
  EXPECT_FALSE(SameNick("\xc4", "\xe4"));  // no mapping above ASCII
  EXPECT_EQ(NickKey("[Ann]"), "{ann}");
}

}  // namespace
}  // namespace nb::irc

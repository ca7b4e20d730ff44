#include "term/caller_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "util/calendar.h"

namespace nb {
namespace {

using namespace std::string_literals;

// The keys as text: characters as they are, edit keys as <U> <D> <R> <L>
// <H> <E>.
std::string Keys(CallerKeys& keys) {
  std::string text;
  while (keys.KeyReady()) {
    const CallerKey key = keys.TakeKey();
    static constexpr const char* kNames[] = {"", "<U>", "<D>", "<R>", "<L>", "<H>", "<E>"};
    text += key.edit == EditKey::kNone ? std::string(1, static_cast<char>(key.ch))
                                       : kNames[static_cast<int>(key.edit)];
  }
  return text;
}

// Feeds every byte at one moment.
std::string Decode(const std::string& bytes, std::uint32_t now = 100) {
  CallerKeys keys;
  for (const char ch : bytes) {
    keys.Feed(static_cast<std::uint8_t>(ch), now);
  }
  return Keys(keys);
}

TEST(CallerKeysTest, BackspaceAndLineEndsAsTheChatReadsThem) {
  struct Case {
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"typo\x7f\x7fo", "typo\b\bo"},  // DEL is the backspace
      {"a\rb", "a\rb"},
      {"a\nb\n", "a\rb\r"},      // LF alone ends a line
      {"a\r\nb\r\n", "a\rb\r"},  // CR LF is one end
      {"a\r\0b"s, "a\rb"},       // so is CR NUL
      {"\r\n\n", "\r\r"},        // an LF after the pair is a line of its own
      {"\n\r", "\r\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.bytes;
  }
}

TEST(CallerKeysTest, EscapeSequencesAreOneKeyOrNone) {
  struct Case {
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "<U><D><R><L>"},  // xterm's arrows
      {"\x1bOA\x1bOD", "<U><L>"},                    // in application mode
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", "<H><E><H><E><H>"},
      {"\x1b[1;5D", "<L>"},                               // Ctrl+Left
      {"a\x1bOPb\x1b[11~c\x1b[[Ad\x1b[24;2~e", "abcde"},  // F1, F1, F1, Shift+F12
      {"\x1b[3~\x1b[2$\x1b[200~hi\x1b[201~", "hi"},       // Del, rxvt Shift+Ins, a paste
      {"\x1b[?1;2c\x1b[5;2R", ""},                        // answers to queries
      {"\033a", "\033a"},                                 // Alt+a: ESC, then a
      {"\x1b\x1b[A", "\x1b<U>"},
      {"\x1b[12\r", "\r"},  // an Enter cuts a sequence off
      {"\x1b[12\x7f", "\b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.bytes + 1;
  }
}

TEST(CallerKeysTest, AnEndlessSequenceIsCutAndNothingHeldBack) {
  CallerKeys keys;
  const std::string garbage = "\x1b[" + std::string(10000, '1');
  for (const char ch : garbage + "Rok") {
    keys.Feed(static_cast<std::uint8_t>(ch), 100);
  }
  // Sixteen bytes at most are a sequence; the digits after are typed.
  const std::string typed = Keys(keys);
  EXPECT_EQ(typed, std::string(10000 - 15, '1') + "Rok");
  EXPECT_EQ(keys.TakeReportedColumn(), 0);
}

TEST(CallerKeysTest, ALoneEscapeComesOutOnceTheWaitIsOver) {
  CallerKeys keys;
  keys.Feed(27, 100);
  EXPECT_TRUE(keys.sequence_pending());
  EXPECT_EQ(keys.deadline_ticks(), 100 + CallerKeys::kEscapeTicks);
  keys.Expire(100 + CallerKeys::kEscapeTicks - 1);
  EXPECT_FALSE(keys.KeyReady());
  keys.Expire(keys.deadline_ticks());
  EXPECT_EQ(Keys(keys), "\x1b");
  // A sequence left unfinished is dropped; what comes after is typed.
  keys.Feed(27, 200);
  keys.Feed('[', 200);
  keys.Feed('1', 201);
  keys.Feed('x', 201 + CallerKeys::kEscapeTicks);
  EXPECT_EQ(Keys(keys), "x");
  // Across midnight the wait is the same.
  keys.Feed(27, kTicksPerDay - 1);
  keys.Expire(CallerKeys::kEscapeTicks - 1);
  EXPECT_EQ(Keys(keys), "\x1b");
}

TEST(CallerKeysTest, ACursorReportIsNoKeyAndItsColumnIsKept) {
  CallerKeys keys;
  for (const char ch : std::string("a\x1b[24;2Rb")) {
    keys.Feed(static_cast<std::uint8_t>(ch), 100);
  }
  EXPECT_EQ(Keys(keys), "ab");
  EXPECT_EQ(keys.TakeReportedColumn(), 2);
  EXPECT_EQ(keys.TakeReportedColumn(), 0);
}

}  // namespace
}  // namespace nb

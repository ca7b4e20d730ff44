// The caller's keys in a channel, the join menu and the sysop's break-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ChatScript;
using test::Exchange;
using test::TestNode;

class LineInputTest : public ChatScript {};

TEST_F(LineInputTest, LongLineWrapsAtTheLastBlankAndCarriesTheWord) {
  // 60 characters, a blank, then "carried" runs past column 62.
  const std::string first(60, 'a');
  StartWithAnn();
  Then([&] { Type(first + " carried on\r"); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgSayWrapped);
  EXPECT_EQ(seen[0].text, first);
  EXPECT_EQ(seen[1].type, MsgSay);
  EXPECT_EQ(seen[1].text, "carried on");
  // The carried "c" is erased with the blank before it, the mark follows.
  EXPECT_THAT(Sent(), HasSubstr(first + " c\b \b\b \b<108:>\r\n> c")) << Sent();
}

TEST_F(LineInputTest, LineWithoutBlanksWrapsWhole) {
  StartWithAnn();
  Then([&] { Type(std::string(63, 'x') + "y\r"); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, std::string(63, 'x'));
  EXPECT_EQ(seen[1].text, "y");
}

TEST_F(LineInputTest, WrappedWhisperGoesOnToTheSameUser) {
  StartWithAnn();
  Then([&] { Type("/ann " + std::string(55, 'w') + " more words\r"); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgWhisper);
  EXPECT_EQ(seen[0].text, std::string(55, 'w'));
  EXPECT_EQ(seen[1].type, MsgWhisper);
  EXPECT_EQ(seen[1].toName, "Ann");
  EXPECT_EQ(seen[1].text, "more words");
}

TEST_F(LineInputTest, OnlyPrintableKeysButTheAtSignReachTheLine) {
  StartWithAnn();
  Then([&] {
    ForgetSent();
    // "@", control characters, Escape and 255 are refused, CP437's letters
    // taken; a backspace on the empty line does nothing.
    CallerTypes("\b@a\x01\x1b\xff@b\bc\x82\r");
  });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "ac\x82");
  EXPECT_EQ(Sent().find('@'), std::string::npos);
  EXPECT_EQ(Sent().substr(0, 8), "ab\b \bc\x82\r") << Sent();
}

// What terminals send: Backspace as DEL, the arrows, Home and F1 as escape
// sequences, a late answer to the character-set question, lines ended by
// LF alone or by CR LF.
TEST_F(LineInputTest, TheCallersTerminalKeysReadAsTheChatMeansThem) {
  WriteConfig("POSTRATE 10 3\r\n");  // six lines in one go
  StartWithAnn();
  Then([&] {
    ForgetSent();
    // Up, Left, Home and F1 first: with no line sent yet, nothing to do.
    CallerTypes(
        "\x1b[A\x1b[D\x1b[1~\x1bOPhi\r"
        "typo\x7f\x7fo\r"
        "late\x1b[12;2R report\r"
        "bare\n"
        "pair\r\nnext\r");
  });
  std::vector<std::string> texts;
  Then([&] {
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      texts.push_back(m.text);
    }
  });
  RunSession();
  EXPECT_EQ(texts, (std::vector<std::string>{"hi", "tyo", "late report", "bare", "pair", "next"}));
  EXPECT_THAT(Sent(), HasSubstr("typo\b \b\b \bo\r\n")) << Sent();
  // One line end for CR LF: no empty line (which lists the channel) between.
  EXPECT_THAT(Sent(), HasSubstr("pair\r\n> next")) << Sent();
  for (const char* junk : {"[A", "[D", "1~", "OP", "12;2R"}) {
    EXPECT_THAT(Sent(), Not(HasSubstr(junk))) << Sent();
  }
}

// The caller's edit keys, as a shell takes them: Left and Right move in
// the line, Home and End to its ends, Up brings back the last line sent and
// Down what was being typed; a message from another node keeps the place.
TEST_F(LineInputTest, EditKeysMoveInTheLineAndUpBringsBackTheLastOne) {
  constexpr const char* kUp = "\x1b[A";
  constexpr const char* kDown = "\x1b[B";
  constexpr const char* kLeft = "\x1b[D";
  constexpr const char* kRight = "\x1b[C";
  constexpr const char* kHome = "\x1b[H";
  constexpr const char* kEnd = "\x1b[F";
  const std::vector<Exchange> lines = {
      {std::string("helo") + kLeft + "l", "helo\blo\b"},
      {std::string("bc") + kHome + "a" + kEnd + "d" + kRight, "bc\b\babc\b\bbcd"},
      {std::string("abc") + kLeft + "\x7f", "abc\b\bc \b\b"},
      {std::string("x") + kLeft + kLeft + kLeft + "y", "x\byx\b"},
      {std::string(kUp) + "!", "yx!"},
      {std::string("draft") + kUp + kDown + "?", "draft"},
  };
  WriteConfig("POSTRATE 10 3\r\n");
  StartWithAnn();
  for (const Exchange& line : lines) {
    Then([&, line] {
      ForgetSent();
      CallerTypes(line.typed + "\r");
    });
    Then([&] { answers_.push_back(Sent()); });
  }
  // Mid-line when Ann's line comes: the cursor goes back where it was.
  Then([&] {
    ForgetSent();
    CallerTypes(std::string("ab") + kLeft);
  });
  Then([&] { Post(*ann_, MsgSay, "hello"); });
  std::string interrupted;
  Then([&] { interrupted = Sent(); });
  std::vector<std::string> texts;
  Then([&] {
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      texts.push_back(m.text);
    }
  });
  RunSession();
  ExpectAnswers(lines);
  EXPECT_EQ(texts, (std::vector<std::string>{"hello", "abcd", "ac", "yx", "yx!", "draft?"}));
  EXPECT_THAT(interrupted, HasSubstr("hello\r\n> ab\b")) << interrupted;
}

TEST_F(LineInputTest, TenThousandKeysWithoutEnterBecomeLinesOfSixtyTwo) {
  std::string typed;
  while (typed.size() < 10000) {
    typed += "word ";
  }
  // Ann reads them all at the end; no posting limit for this flood.
  WriteConfig("MSGREC   1000\r\nPOSTRATE 0\r\n");
  StartWithAnn();
  Then([&] { CallerTypes(typed); });
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ASSERT_GT(seen.size(), 150u);
  std::size_t carried = 0;
  for (const MessageRecord& m : seen) {
    EXPECT_EQ(m.type, MsgSayWrapped);
    EXPECT_LE(m.text.size(), 62u);
    carried += m.text.size() + 1;
  }
  EXPECT_LE(typed.size() - carried, 62u);  // the rest is still being typed
  EXPECT_LE(door().input().input_line().size(), 62u);
}

TEST_F(LineInputTest, SysopBreakInStepsAroundTheLineAndEchoesBothSides) {
  StartWithAnn();
  Then([&] { Type("half"); });
  Then([&] {
    ForgetSent();
    PressF(2);
  });
  Then([&] {
    EXPECT_EQ(Sent().substr(0, 4), "\r\x1b[K");  // the line is erased first
    EXPECT_THAT(Sent(), HasSubstr("<128:>\r\n<118:>\r\n")) << Sent();
    ForgetSent();
    Type("hi");
    CallerTypes("yo\r");
  });
  Then([&] {
    EXPECT_EQ(Sent(), "hiyo\r\n");
    EXPECT_EQ(MessagesFor(*ann_).back().type, MsgAway);
    PressF(2);
  });
  Then([&] { EXPECT_THAT(Sent(), HasSubstr("<119:>\r\n> half")) << Sent(); });
  RunSession();
}

TEST_F(LineInputTest, JoinMenuTakesOneAllowedDigitAndEnter) {
  WriteConfig(
      "JOINMENU\r\nR1ENABLE\r\nR1TITLE  Open Room\r\n"
      "R3ENABLE\r\nR3TITLE  Closed Room\r\nR3MINAGE 99\r\n");
  Then([&] {
    EXPECT_TRUE(ScreenShows("<196:3>Open Room"));
    EXPECT_FALSE(ScreenShows("Closed Room"));
    EXPECT_TRUE(ScreenShows("<197:>"));
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::ChoosingChannel);
    Connect();
    Type("5");  // room 3: shown and erased at once
  });
  Then([&] {
    EXPECT_EQ(Sent(), "5\b \b");
    ForgetSent();
    Type("8");  // never a room
  });
  Then([&] {
    EXPECT_EQ(Sent(), "8\b \b");
    ForgetSent();
    Type("3\b1\r");
  });
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("3\b \b1\r\n\r\n<125:>\r\n<138:>\r\n")) << Sent();
    EXPECT_THAT(Sent(), HasSubstr("<37:>"));
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    EXPECT_EQ(NodeRecordOf(1).channel, 0);
  });
  RunSession();
}

// A paste beyond the posting allowance, from the caller's line or as the
// local caller at the console: once the burst is spent the keys wait where
// they are, the caller is told once, and every line goes out, in order, at
// the steady rate, while the node sleeps until then instead of polling.
class HeldPasteTest : public ChatScript, public ::testing::WithParamInterface<bool> {
 protected:
  bool on_console() const { return GetParam(); }
  std::size_t KeysWaiting() {
    return on_console() ? host_.console().keys_pending() : caller_.keys.size();
  }
};

TEST_P(HeldPasteTest, EveryLineGoesOutInOrderAndTheCallerIsToldOnce) {
  WriteConfig("POSTRATE 5 3\r\n");
  StartWithAnn();
  const std::string paste = "one\rtwo\rthree\rfour\rfive\rsix\r/WHISPER ann psst\r/TITLE Den\r";
  Then([&] { on_console() ? Type(paste) : CallerTypes(paste); });
  std::vector<MessageRecord> seen;
  std::size_t burst = 0;
  std::size_t keys_held = 0;
  int held_wait_ms = 0;
  bool held = false;
  std::uint32_t ends_before = 0;
  Then([&] {
    seen = MessagesFor(*ann_);
    burst = seen.size();
    keys_held = KeysWaiting();
    held = host_.caller_input_held();
    held_wait_ms = host_.waits().back();
    ends_before = NodeRecordOf(1).endsAt.seconds;
    if (!on_console()) {
      PressF(6);  // the sysop's own key is not held with the caller's
    }
  });
  std::uint32_t ends_while_held = 0;
  std::size_t seen_while_held = 0;
  Then([&] {
    ends_while_held = NodeRecordOf(1).endsAt.seconds;
    const std::vector<MessageRecord> more = MessagesFor(*ann_);
    seen.insert(seen.end(), more.begin(), more.end());
    seen_while_held = seen.size();
  });
  std::size_t waits_until_all = 0;
  For(10, [&] {
    const std::vector<MessageRecord> more = MessagesFor(*ann_);
    seen.insert(seen.end(), more.begin(), more.end());
    if (seen.size() == 8 && waits_until_all == 0) {
      waits_until_all = host_.waits().size();
    }
  });
  RunSession();
  EXPECT_EQ(burst, 5u);
  EXPECT_TRUE(held);
  EXPECT_GT(keys_held, 0u);
  // The wait lasts until the oldest post leaves the window.
  EXPECT_GT(held_wait_ms, 2000);
  EXPECT_LE(held_wait_ms, 3000);
  std::vector<std::string> texts;
  for (const MessageRecord& m : seen) {
    texts.push_back(m.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four", "five", "six", "psst",
                                             "Den"}));
  EXPECT_EQ(test::CountOf(Sent(), "<198:>"), 1) << Sent();
  // A few waits for the three held lines, not a spin.
  EXPECT_LT(waits_until_all, 30u);
  if (!on_console()) {
    EXPECT_LT(seen_while_held, 8u);
    EXPECT_EQ(ends_while_held, ends_before + 60);
  }
}

INSTANTIATE_TEST_SUITE_P(LineAndConsole, HeldPasteTest, ::testing::Bool());

// A prompt file compiled before the posts waited says they were not sent:
// that wording of 198 is not told, nor an empty record.
TEST_F(LineInputTest, AnOlderPromptFilesRefusalIsNotToldOfHeldPosts) {
  SetPrompt(198, "@0C@You are posting too fast; that was not sent. Wait a moment, then go on.");
  WriteConfig("POSTRATE 1 3\r\n");
  StartWithAnn();
  Then([&] { CallerTypes("one\rtwo\r"); });
  RunSession();
  EXPECT_THAT(Sent(), HasSubstr("what you type waits a moment, then goes out in order")) << Sent();
  EXPECT_THAT(Sent(), Not(HasSubstr("that was not sent")));
}

}  // namespace
}  // namespace nb

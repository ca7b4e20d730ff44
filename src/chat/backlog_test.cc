// The last lines of a place, shown on entering it, against what the caller
// is shown of the same messages as they arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "util/text.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ChatScript;

constexpr const char* kIgnored = "Ignored Guy";

// A line said by `from`, to `to` when it is addressed, in the channel.
MessageRecord Said(std::uint16_t type, const char* from, const char* to, const std::string& text,
                   std::uint16_t channel = 0) {
  return {.toName = to, .fromName = from, .type = type, .channel = channel, .text = text};
}

class BacklogTest : public ChatScript {
 protected:
  // Ann says the message in the main channel.
  void AnnSays(const MessageRecord& m) {
    ann_->files.messages().PostMessage(m.type, m.fromName, m.toName, m.channel, 0, m.text);
  }
};

// Every kind of line that is said, to whom and by whom: what the last lines
// show of it is what the caller would have been shown had they been there.
TEST_F(BacklogTest, TheLastLinesShowWhatArrivingLinesShow) {
  constexpr const char* kMe = ChatScript::kCaller;
  const std::vector<MessageRecord> cases = {
      Said(MsgSay, "Ann", "", "hi"),
      Said(MsgSay, kMe, "", "mine"),
      Said(MsgSay, kIgnored, "", "noise"),
      Said(MsgSayWrapped, "Ann", "", "part"),
      Said(MsgWhisper, "Ann", kMe, "psst"),
      Said(MsgWhisper, "Ann", "Bob", "psst bob"),
      Said(MsgActAll, "Ann", "", "Ann waves"),
      Said(MsgActTarget, "Ann", kMe, "Ann hugs you"),
      Said(MsgActTarget, "Ann", "Bob", "Ann hugs you, Bob"),
      Said(MsgActOthers, "Ann", kMe, "Ann hugs John Q"),
      Said(MsgActOthers, "Ann", "Bob", "Ann hugs Bob"),
      Said(MsgActSecret, "Ann", kMe, "Ann winks"),
      Said(MsgActSecret, "Ann", "Bob", "Ann bows to you"),
  };
  StartWithAnn();
  Then([&] { door().chat().ignores.AddIgnore(kIgnored); });
  std::vector<std::string> live;
  std::vector<std::string> entering;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Said while the caller is in the main channel.
    Then([&, i] {
      ForgetSent();
      AnnSays(cases[i]);
    });
    Then([&] { live.push_back(Sent()); });
    // Said again while the caller is in a room, after a line that marks
    // where this case's last lines begin; then the caller comes back.
    Then([&] { Type("/JOIN lounge\r"); });
    Then([&, i] {
      AnnSays(Said(MsgSay, "Ann", "", "mark " + std::to_string(i)));
      AnnSays(cases[i]);
    });
    Then([&] {
      ForgetSent();
      Type("/JOIN MAIN\r");
    });
    Then([&] { entering.push_back(Sent()); });
  }
  WriteConfig("R1ENABLE\r\nR1KEYWRD LOUNGE\r\n");
  RunSession();
  ASSERT_EQ(live.size(), cases.size());
  ASSERT_EQ(entering.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Live: the erased line, the message, the input prompt again.
    std::string shown = live[i];
    if (!shown.empty()) {
      ASSERT_TRUE(shown.starts_with("\r\x1b[K") && shown.ends_with("> ")) << shown;
      shown = shown.substr(4, shown.size() - 6);
    }
    // On entering: the heading, the last lines up to this case's mark,
    // then what the case shows, then who is here.
    const std::string mark = "<105:Ann>mark " + std::to_string(i) + "\r\n";
    const std::size_t after_mark = entering[i].find(mark);
    ASSERT_NE(after_mark, std::string::npos) << entering[i];
    const std::size_t from = after_mark + mark.size();
    const std::size_t who = entering[i].find("<3", from);
    ASSERT_NE(who, std::string::npos) << entering[i];
    EXPECT_EQ(entering[i].substr(from, who - from), shown) << entering[i];
  }
  // The cases hidden from the caller are hidden both ways.
  for (const char* hidden : {"mine", "noise", "psst bob", "hugs you, Bob", "bows"}) {
    for (const std::string& sent : live) {
      EXPECT_THAT(sent, Not(HasSubstr(hidden)));
    }
  }
}

// A node channel is its owner's room: nothing said there before is shown on
// entering it, neither to its owner (lines of an earlier caller on the
// node) nor to a caller invited later.
TEST_F(BacklogTest, ANodeChannelShowsNoLastLines) {
  StartWithAnn();
  std::string into_own;
  std::string into_anns;
  Then([&] { AnnSays(Said(MsgSay, "Ann", "", "before you came", 1)); });
  Then([&] {
    ForgetSent();
    Type("/J\r");
  });
  Then([&] {
    into_own = Sent();
    Move(*ann_, 2);
    SetBit(ann_->files.nodes().own().invited, 1);
    ann_->files.nodes().WriteOwn();
    AnnSays(Said(MsgSay, "Ann", "", "just between us", 2));
  });
  Then([&] {
    ForgetSent();
    Type("/JOIN ann\r");
  });
  Then([&] { into_anns = Sent(); });
  RunSession();
  EXPECT_THAT(into_own, HasSubstr("<134:John Q>")) << into_own;
  EXPECT_THAT(into_anns, HasSubstr("<134:Ann>")) << into_anns;
  for (const std::string& sent : {into_own, into_anns}) {
    EXPECT_THAT(sent, Not(HasSubstr("The last lines said here"))) << sent;
    EXPECT_THAT(sent, Not(HasSubstr("before you came")));
    EXPECT_THAT(sent, Not(HasSubstr("just between us")));
  }
}

}  // namespace
}  // namespace nb

// Lines that become actions: the actor's own sentence, and the messages
// for the target and the onlookers.
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using test::ChatScript;
using test::Exchange;

class ActionChatTest : public ChatScript {
 protected:
  ActionChatTest() {
    host_.files().SetFile("/chat/NTRBACTN.LST",
                          "hug       0  ` hug`s everybody.\r\n"
                          "hug       1  ` hug`s ~~.\r\n"
                          "wink      1  ` wink`s at ~~.\r\n");
  }
};

TEST_F(ActionChatTest, TargetAndOnlookersEachGetTheirSentence) {
  const std::vector<Exchange> lines = {
      {"HUG ann", "You hug Ann.\r\n"},
      {"hug", "You hug everybody.\r\n"},
      {"wink ann secretly", "You wink at Ann.<184:>\r\n"},
  };
  StartWithAnn();
  TypeLines(lines);
  std::vector<MessageRecord> seen;
  Then([&] { seen = MessagesFor(*ann_); });
  RunSession();
  ExpectAnswers(lines);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].type, MsgActTarget);
  EXPECT_EQ(seen[0].toName, "Ann");
  // 180 is empty here; the ring carries colour codes but no other code.
  EXPECT_EQ(seen[0].text, "John Q hugs <181:>you.");
  EXPECT_EQ(seen[1].type, MsgActOthers);
  EXPECT_EQ(seen[1].text, "John Q hugs Ann.");
  EXPECT_EQ(seen[2].type, MsgActAll);
  EXPECT_EQ(seen[2].text, "John Q hugs everybody.");
  EXPECT_EQ(seen[3].type, MsgActSecret);  // and nothing for the onlookers
  EXPECT_EQ(seen[3].text, "John Q winks at <181:>you.");
}

TEST_F(ActionChatTest, RoomSetsComeFirstAndTheLastAllowedLineIsNoAction) {
  WriteConfig("MAXLINES 10 2\r\nR1ENABLE\r\nR1KEYWRD DEN\r\nR1ACTION DEN.LST\r\n");
  host_.files().SetFile("/chat/DEN.LST",
                        "hug       0  ` hug`s the whole den.\r\n"
                        "dance     0  ` dance`s.\r\n");
  host_.files().SetFile("/chat/MAXLINES.BBS", "No lines left today.\r\n");
  const std::vector<Exchange> lines = {
      {"/JOIN DEN", "<136:Static Room>"},
      {"/A LIST",
       "<33:>\r\n<34:>\r\nHUG     WINK    \r\n<35:2>\r\n<33:>\r\n<34:>\r\n"
       "HUG     DANCE   \r\n<35:2>"},
      {"hug", "You hug the whole den."},
      {"wink ann", "No lines left today."},  // the second line of two is not performed
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(ActionChatTest, VerbsAreListedNineToALine) {
  std::string list;
  for (const char* verb : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
    list += std::string(verb) + "         0  ` " + verb + "`s.\r\n";
  }
  host_.files().SetFile("/chat/NTRBACTN.LST", list);
  const std::vector<Exchange> lines = {
      {"/A LIST",
       "A       B       C       D       E       F       G       H       I       \r\n"
       "J       \r\n<35:10>\r\n"},
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

// A caller posting faster than the limit: the burst goes out, the rest is
// refused with a notice to that caller alone and never posted, whatever
// kind of post it is; once the window has passed, posting goes on.
class PostingRateTest : public ChatScript {};

TEST_F(PostingRateTest, PostsBeyondTheBurstAreRefusedAndNeverPosted) {
  WriteConfig("POSTRATE 5 3\r\n");
  StartWithAnn();
  Then([&] { CallerTypes("one\rtwo\rthree\rfour\rfive\rsix\r/WHISPER ann psst\r/TITLE Den\r"); });
  std::vector<MessageRecord> first;
  std::string told;
  Then([&] {
    first = MessagesFor(*ann_);
    told = Sent();
    AdvanceTicks(60);  // past the three seconds
    CallerTypes("seven\r");
  });
  std::vector<MessageRecord> later;
  Then([&] { later = MessagesFor(*ann_); });
  RunSession();
  std::vector<std::string> texts;
  for (const MessageRecord& m : first) {
    texts.push_back(m.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
  EXPECT_EQ(test::CountOf(told, "<198:>"), 3) << told;
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].text, "seven");
}

}  // namespace
}  // namespace nb

// The rules a caller's line is held to: someone there to read it, the
// day's allowance, the channel's profanity filter.
#include "chat/line_rules.h"

#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using test::ChatScript;
using test::Exchange;

class LineRulesTest : public ChatScript {};

TEST_F(LineRulesTest, AloneUnlessAnotherCallerChatsInTheChannel) {
  struct Case {
    int channel;  // Ann's
    SessionState state;
    bool alone;
  };
  const Case cases[] = {
      {0, SessionState::InChannel, false},
      {5, SessionState::InChannel, true},    // in another channel
      {0, SessionState::Configuring, true},  // stepped out of this one
      {0, SessionState::InChannel, false},
  };
  StartWithAnn();
  std::vector<bool> alone;
  for (const Case& c : cases) {
    Then([&, c] {
      Move(*ann_, c.channel, c.state);
      alone.push_back(AllAlone(door().context()));
    });
  }
  RunSession();
  ASSERT_EQ(alone.size(), std::size(cases));
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(alone[i], cases[i].alone) << "case " << i;
  }
}

TEST_F(LineRulesTest, UseUpLineRefusesOnceTheAllowanceIsSpent) {
  host_.files().SetFile("/chat/MAXLINES.BBS", "No lines left today.\r\n");
  struct Case {
    std::int16_t left;  // before; -1 is no limit
    bool refused;
    std::int16_t after;
  };
  const Case cases[] = {{-1, false, -1}, {3, false, 2}, {1, true, 0}, {0, true, 0}};
  StartWithAnn();
  std::size_t checked = 0;
  for (const Case& c : cases) {
    Then([&, c] {
      ++checked;
      ChatContext& context = door().context();
      ForgetSent();
      context.settings.linesLeft = c.left;
      EXPECT_EQ(UseUpLine(context), c.refused) << c.left;
      EXPECT_EQ(context.settings.linesLeft, c.after) << c.left;
      EXPECT_EQ(Sent().find("No lines left today.") != std::string::npos, c.refused) << c.left;
    });
  }
  RunSession();
  EXPECT_EQ(checked, std::size(cases));
}

TEST_F(LineRulesTest, ProfanityFilterByChannelAndTheConfirmation) {
  WriteConfig("USEPROF\r\nPRVPROF\r\nMSGON\r\nR1ENABLE\r\nR1KEYWRD FREE\r\nR1PROF\r\n");
  host_.files().SetFile("/chat/PROFANIT.LST", "darn\r\n");
  host_.files().SetFile("/chat/PROFANIT.BBS", "Mind your language.\r\n");
  const std::vector<Exchange> lines = {
      {"well DARN it", "Mind your language."},
      {"/A says darn", "Mind your language."},
      {"fine words", "<111:>"},
      {"/J", "<134:John Q>"},  // the own channel: PRVPROF lets it pass
      {"darn again", "<111:>"},
      {"/JOIN FREE", "<136:Static Room>"},
      {"darn in here", "<111:>"},
  };
  StartWithAnn();
  TypeLines(lines);
  RunSession();
  ExpectAnswers(lines);
}

TEST_F(LineRulesTest, LastAllowedLineIsPostedAndTheNextRefused) {
  WriteConfig("MAXLINES 10 2\r\n");
  host_.files().SetFile("/chat/MAXLINES.BBS", "No lines left today.\r\n");
  const std::vector<Exchange> lines = {
      {"one", "> "},
      {"two", "> "},
      {"three", "No lines left today."},
  };
  StartWithAnn();
  const std::vector<MessageRecord> seen = RunLines(lines);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, "two");
}

}  // namespace
}  // namespace nb

// The slash commands, typed by the caller of a session in the chat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

using test::ChatScript;
using test::Exchange;

class CommandTableTest : public ChatScript {};

TEST_F(CommandTableTest, WhisperIgnoreAndTheRefusals) {
  const std::vector<Exchange> lines = {
      {"/", "<96:>"},          // no command word: a whisper to nobody
      {"/KILL Ann", "<96:>"},  // not a sysop: a whisper to "KILL Ann"
      {"/ann how are you", "<112:Ann>"},
      {"/WHISPER ann fine?", "<112:Ann>"},
      {"/john hi", "<113:>"},  // to oneself
      {"/SPLIT", "<97:>"},     // not in the own channel
      {"/JOIN #44", "<97:>"},  // past the node file
      {"/JOIN nobody", "<97:>"},
      {"/IGNORE an", "<97:>"},  // a whole name is needed
      {"/IGNORE ann", "<132:Ann>"},
      {"/UNIGNORE ann", "<133:ANN>"},
      {"/UNIGNORE ann", "<97:>"},
      {"/T", "<94:"},
      {"caret ^ line", "<110:>"},
      {"/caret ^ line", "<96:>"},  // a command may hold one
      {"/HELP", "> "},
  };
  StartWithAnn();
  const std::vector<MessageRecord> to_ann = RunLines(lines);
  ASSERT_EQ(to_ann.size(), 4u);  // two whispers and the two notices
  EXPECT_EQ(to_ann[0].type, MsgWhisper);
  EXPECT_EQ(to_ann[0].toName, "Ann");
  EXPECT_EQ(to_ann[0].text, "how are you");
  EXPECT_EQ(to_ann[1].text, "fine?");
  EXPECT_EQ(to_ann[2].type, MsgIgnoreOn);
  EXPECT_EQ(to_ann[3].type, MsgIgnoreOff);
  EXPECT_EQ(to_ann[3].toName, "Ann");  // the name as Ann's node holds it
}

TEST_F(CommandTableTest, SysopCommandsForSysopsOnly) {
  WriteConfig("SYSOP    10\r\n");
  const std::vector<Exchange> lines = {
      {"/BROADCAST hear ye", "<171:>hear ye"},  // the sysop's own node shows it too
      {"/KILL ann", "> "},
      {"/HIDE", "> "},
  };
  StartWithAnn();
  const std::vector<MessageRecord> seen = RunLines(lines);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, MsgBroadcast);
  EXPECT_EQ(seen[1].type, MsgKill);
  EXPECT_EQ(seen[1].toName, "Ann");
  EXPECT_THAT(ActivityLog(), HasSubstr("Broadcast Msg: hear ye"));
  EXPECT_THAT(ActivityLog(), HasSubstr("*** SYSOP ACCESS GRANTED ***"));
}

}  // namespace
}  // namespace nb

// The private chat's handshake, its keystrokes both ways and its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"
#include "shared/stream_format.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

using test::ChatScript;
using test::Exchange;
using test::TestNode;

class PrivateChatTest : public ChatScript {};

TEST_F(PrivateChatTest, AcceptedChatCarriesKeysBothWaysUntilAQuitWord) {
  StartWithAnn();
  Then([&] { Post(*ann_, MsgChatRequest, "", ChatScript::kCaller, 2); });
  Then([&] {
    ForgetSent();
    Type("/CHAT ann\r");
  });
  Then([&] {
    EXPECT_THAT(Sent(), HasSubstr("<143:Ann>\r\n<163:Ann>\r\n<175:Ann>\r\n")) << Sent();
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::PrivateChat);
    EXPECT_EQ(NodeRecordOf(1).chatPartner, 2);
    // Ann's node takes the acceptance as a real partner would.
    ann_->files.nodes().own().chatPartner = 1;
    Move(*ann_, 0, SessionState::PrivateChat);
    StreamFile& streams = ann_->files.streams();
    for (char ch : std::string("hey@x\bz\r")) {
      streams.StreamPut(2, static_cast<std::uint8_t>(ch));
    }
    ForgetSent();
  });
  Then([&] {
    EXPECT_EQ(Sent(), "heyx\b \bz\r\n");  // "@" is never shown
    ForgetSent();
    // A page still gets through; a line in the channel does not.
    Post(*ann_, MsgSay, "lost", "", 0);
    Post(*ann_, MsgPage, "urgent", ChatScript::kCaller, 0);
  });
  Then([&] {
    EXPECT_EQ(Sent(), "\r\n<107:Ann>urgent\r\n");
    ForgetSent();
    Type("quitter\rquit\r");
  });
  Then([&] {
    // Back in the channel, the line said there meanwhile is among its
    // last lines.
    EXPECT_THAT(Sent(), HasSubstr("quit\r\n<176:Ann>\r\n")) << Sent();
    EXPECT_THAT(Sent(), HasSubstr("The last lines said here --\r\n<105:Ann>lost\r\n> ")) << Sent();
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    // What John typed went into his ring, and the end into both.
    StreamFile& streams = ann_->files.streams();
    std::string mine;
    while (streams.StreamHasData(1)) {
      mine += static_cast<char>(streams.StreamGet(1));
    }
    EXPECT_THAT(mine, HasSubstr("quitter\rquit\r\xff"));
    std::vector<std::uint16_t> types;
    for (const MessageRecord& m : MessagesFor(*ann_)) {
      types.push_back(m.type);
    }
    EXPECT_EQ(types, (std::vector<std::uint16_t>{MsgChatAccept, MsgAway, MsgBack}));
  });
  RunSession();
}

TEST_F(PrivateChatTest, RequestToOneselfAndABusyRequester) {
  const std::vector<Exchange> lines = {
      {"/CHAT john", "<97:>"},
      {"/CHAT ann", "<142:Ann>"},  // no request from Ann: this asks her
      {"/CHAT ann", "<178:>"},     // she asked meanwhile, but is configuring
  };
  StartWithAnn();
  TypeLines({lines[0], lines[1]});
  Then([&] {
    Post(*ann_, MsgChatRequest, "", ChatScript::kCaller, 2);
    Move(*ann_, 0, SessionState::Configuring);
  });
  TypeLines({lines[2]});
  RunSession();
  ExpectAnswers(lines);
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

TEST_F(PrivateChatTest, PartnerWhoWentAwayEndsTheChatAtTheNextCheck) {
  StartWithAnn();
  Then([&] { Post(*ann_, MsgChatAccept, "", ChatScript::kCaller, 2); });
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).session_state(), SessionState::PrivateChat);
    Move(*ann_, 0, SessionState::PrivateChat);  // chatting, but with nobody
    ann_->files.nodes().own().chatPartner = 1;
    ann_->files.nodes().WriteOwn();
    AdvanceTicks(46);
  });
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::PrivateChat);  // all is well
    ann_->files.nodes().own().chatPartner = 0;
    Move(*ann_, 0);  // she dropped out of it
    ForgetSent();
    AdvanceTicks(46);
  });
  Then([&] {
    EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    EXPECT_THAT(Sent(), HasSubstr("<176:Ann>")) << Sent();
  });
  RunSession();
}

// A word half typed when the partner ended the first chat is forgotten: the
// next chat ends on "quit" alone.
TEST_F(PrivateChatTest, ANewChatStartsWithAnEmptyQuitWord) {
  StartWithAnn();
  auto accepted = [&] { Post(*ann_, MsgChatAccept, "", ChatScript::kCaller, 2); };
  Then(accepted);
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).session_state(), SessionState::PrivateChat);
    ann_->files.nodes().own().chatPartner = 1;
    Move(*ann_, 0, SessionState::PrivateChat);
    Type("qu");
  });
  Then([&] { ann_->files.streams().StreamPut(2, kStreamChatEnded); });
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel);
    accepted();
  });
  Then([&] {
    ASSERT_EQ(NodeRecordOf(1).session_state(), SessionState::PrivateChat);
    Type("quit\r");
  });
  Then([&] { EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::InChannel); });
  RunSession();
}

}  // namespace
}  // namespace nb

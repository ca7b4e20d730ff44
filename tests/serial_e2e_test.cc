// Callers on a serial line: the door on COM1 with the caller at the far
// end of the NBLINE connection, for both programs, and as a Linux BBS
// starts a native door, with the caller on stdin and stdout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness/caller_terminal.h"
#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

class SerialE2e : public ChatNodesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SerialE2e, ACallerOnTheLineChatsAndHangsUp) {
  Enter(2, kBob);
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  Launch(1, kAnn, OnCom1(caller.line_path(), GetParam()));
  CallerEnters(caller);
  // The sysop's screen shows what the caller sees.
  EXPECT_TRUE(WaitFor(1, "You are in the main channel."));
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has entered the chat."));
  caller.Type("hello from the line\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: hello from the line"));
  Type(2, "hello caller\r");
  EXPECT_TRUE(CallerSees(caller, "Bob Smith: hello caller"));
  // In colour: the name's attribute went down the line as ANSI.
  EXPECT_THAT(caller.received(), HasSubstr("\x1b[1;36;40m"));
  caller.HangUp();
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
  EXPECT_TRUE(WaitFor(1, "Error Type 254 at "));
  EXPECT_TRUE(Node(1).ExitsWith(0));
  EXPECT_EQ(tree_.ReadFile("MSGS/NTRBNODE.DTA").substr(0, 256), std::string(256, '\0'));
}

TEST_P(SerialE2e, APlainCallerGetsNoCodes) {
  Enter(2, kBob);
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  NodeStart start = OnCom1(caller.line_path(), GetParam());
  start.door.graphics = "NG";
  Launch(1, kAnn, start);
  CallerEnters(caller);
  caller.Type("half");
  ASSERT_TRUE(CallerSees(caller, "> half"));
  Type(2, "interrupting\r");
  EXPECT_TRUE(CallerSees(caller, "Bob Smith: interrupting"));
  EXPECT_EQ(caller.received().find('\x1b'), std::string::npos);
  // The half line erased without ANSI: blanks over it and back again.
  EXPECT_THAT(caller.received(), HasSubstr("\r" + std::string(78, ' ') + std::string(78, '\b')));
}

// What a caller may throw down the line: codes, escapes, control
// characters, NUL, DEL, 255 and a line of blanks. The others see only
// text, CP437's signs (0x9B) among it.
TEST_P(SerialE2e, BadBytesFromTheCallerNeverReachTheOthers) {
  Enter(2, kBob);
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  Launch(1, kAnn, OnCom1(caller.line_path(), GetParam()));
  CallerEnters(caller);
  ASSERT_TRUE(WaitFor(2, "Ann Arbor has entered the chat."));
  caller.Type(std::string("a@0C@b\x1b[31mc\x07"
                          "d") +
              '\0' +
              "e\xc8\xff\x7f\x9b"
              "f\r");
  // The colour sequence goes whole, DEL takes back the sign before it, and
  // nothing else but the plain characters and CP437's signs stays.
  const std::string kept = "Ann Arbor: a0Cbcde\u00A2f";
  ASSERT_TRUE(WaitFor(2, kept));
  const int row = RowOf(2, kept);
  for (int column = 13; column <= 20; ++column) {
    EXPECT_EQ(Node(2).PcAttributeAt(row, column), Node(2).PcAttributeAt(row, 12)) << column;
  }
  // Blanks are said like any text: nothing but the name shows.
  ForgetScreens();
  caller.Type("      \rafter the blanks\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: after the blanks"));
  const int said = RowOf(2, "Ann Arbor: after the blanks");
  EXPECT_EQ(Node(2).RowText(said - 1).find_last_not_of(' '), 9u) << Node(2).Describe();
  EXPECT_EQ(Node(2).RowText(said - 1).rfind("Ann Arbor:", 0), 0u) << Node(2).Describe();
}

INSTANTIATE_TEST_SUITE_P(Doors, SerialE2e, ::testing::Values(NATTERBY_PATH, NATTERBYF_PATH),
                         [](const auto& info) {
                           return std::string(info.param) == NATTERBY_PATH ? "Uart" : "Fossil";
                         });

class StdioE2e : public SerialE2e {};

TEST_P(StdioE2e, TheCallerOnStdinAndStdoutAsABbsStartsIt) {
  Enter(2, kBob);
  NodeStart start = OnCom1("stdio", GetParam());
  start.env.erase("NBCONSOLE");  // the local console is headless then
  PtySession& caller = Launch(1, kAnn, start);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  Type(1, "\r");
  AnswerFirstVisit(1);
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
  Type(1, "over stdio\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: over stdio"));
  caller.HangUp();
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
  EXPECT_TRUE(caller.WaitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Doors, StdioE2e, ::testing::Values(NATTERBY_PATH, NATTERBYF_PATH),
                         [](const auto& info) {
                           return std::string(info.param) == NATTERBY_PATH ? "Uart" : "Fossil";
                         });

}  // namespace
}  // namespace nbtest

// Callers at terminals that speak UTF-8 see the chat's CP437 graphics as
// their Unicode glyphs; NBCHARSET=auto asks the terminal, and a terminal
// that does not answer gets CP437 as before.
#include <gtest/gtest.h>

#include <string>

#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

constexpr const char* kAnn = "ANN ARBOR";
// The full block, as UTF-8, and as the CP437 byte.
constexpr std::string_view kBlockUtf8 = "\u2588";
constexpr std::string_view kBlockCp437 = "\xdb";

class CharsetE2e : public ChatNodesTest {
 protected:
  void StartFor(CallerTerminal& caller, const std::string& charset) {
    pumps_.push_back([&] { caller.Pump(); });
    NodeStart start = OnCom1(caller.line_path());
    start.env["NBCHARSET"] = charset;
    Launch(1, kAnn, start);
    ASSERT_TRUE(CallerSees(caller, "-- More --"));
  }
};

TEST_F(CharsetE2e, AutoFindsAUtf8TerminalAndItSeesTheBannersBlocks) {
  CallerTerminal caller(CallerTerminal::Kind::kPty, /*answers=*/true);
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "auto"));
  EXPECT_NE(caller.received().find(kBlockUtf8), std::string::npos);
  EXPECT_EQ(caller.received().find(kBlockCp437), std::string::npos);
  EXPECT_TRUE(caller.screen().Contains(std::string(kBlockUtf8) + "   " + std::string(kBlockUtf8)))
      << caller.screen().Dump();
}

TEST_F(CharsetE2e, AutoKeepsCp437ForATerminalThatDoesNotAnswer) {
  CallerTerminal caller;
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "auto"));
  EXPECT_NE(caller.received().find(kBlockCp437), std::string::npos);
  EXPECT_EQ(caller.received().find(kBlockUtf8), std::string::npos);
}

TEST_F(CharsetE2e, Utf8IsTakenWithoutAsking) {
  CallerTerminal caller;
  ASSERT_NO_FATAL_FAILURE(StartFor(caller, "utf8"));
  EXPECT_EQ(caller.received().find("\x1b[6n"), std::string::npos);
  EXPECT_NE(caller.received().find(kBlockUtf8), std::string::npos);
}

}  // namespace
}  // namespace nbtest

#include "platform/console/console_target.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

using Kind = ConsoleTarget::Kind;

TEST(ChooseConsoleTargetTest, Choices) {
  struct Case {
    const char* nbconsole;
    bool terminals;
    bool caller_on_stdio;
    Kind kind;
    const char* device;
    bool problem;
  } cases[] = {
      {"", true, false, Kind::kStdio, "", false},
      {"", true, true, Kind::kNone, "", false},
      {"", false, false, Kind::kNone, "", false},
      {"none", true, false, Kind::kNone, "", false},
      {"NONE", true, false, Kind::kNone, "", false},
      {"stdio", true, false, Kind::kStdio, "", false},
      {"stdio", true, true, Kind::kNone, "", true},
      {"stdio", false, false, Kind::kNone, "", true},
      {"tty", false, true, Kind::kDevice, "/dev/tty", false},
      {"/dev/pts/7", false, true, Kind::kDevice, "/dev/pts/7", false},
  };
  for (const Case& c : cases) {
    ConsoleTarget t = ChooseConsoleTarget(c.nbconsole, c.terminals, c.terminals, c.caller_on_stdio);
    EXPECT_EQ(t.kind, c.kind) << c.nbconsole << " " << c.terminals << c.caller_on_stdio;
    EXPECT_EQ(t.device, c.device) << c.nbconsole;
    EXPECT_EQ(!t.problem.empty(), c.problem) << c.nbconsole;
  }
  // Standard output redirected: no default painting into a file.
  EXPECT_EQ(ChooseConsoleTarget("", true, false, false).kind, Kind::kNone);
}

}  // namespace
}  // namespace nb

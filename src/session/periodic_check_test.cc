#include "session/periodic_check.h"

#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

class PeriodicCheckTest : public testing::SessionScript {
 protected:
  std::string StatusRows() { return host_.console().ScreenRow(24) + host_.console().ScreenRow(25); }
};

TEST_F(PeriodicCheckTest, QuietTicksRedrawTheStatusLines) {
  std::string before;
  std::string after;
  Then([&] { before = StatusRows(); });
  // Two quiet minutes pass in ticks; each tick's check redraws the lines.
  for (int i = 0; i < 48; ++i) {
    Then([] {});
  }
  Then([&] { after = StatusRows(); });
  RunSession();
  EXPECT_NE(before.find("Time: 01:00:00"), std::string::npos) << before;
  EXPECT_NE(after.find("Time: 00:58:"), std::string::npos) << after;
}

}  // namespace
}  // namespace nb

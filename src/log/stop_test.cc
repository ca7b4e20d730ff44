/*
 * Checks what a thrown stop carries, and that CheckIo throws only for a code other than 0.
 */
#include "log/stop.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

TEST(StopTest, ErrorStopCarriesCodeAndSourceLine) {
  try {
    StopWithError(253);
    FAIL() << "no stop";
  } catch (const StopProgram& stop) {
    EXPECT_EQ(stop.error().code, 253);
    EXPECT_TRUE(stop.error().pending());
    // The default argument takes the position of the call, five lines above this one; a line added
    // between the two changes the 5.
    EXPECT_EQ(stop.error().location.line, __LINE__ - 5);
  }
}

TEST(StopTest, NormalStopLeavesNothingPending) {
  try {
    StopNormally();
  } catch (const StopProgram& stop) {
    EXPECT_FALSE(stop.error().pending());
    EXPECT_EQ(stop.error().code, 0);
  }
  EXPECT_NO_THROW(CheckIo(0));
  EXPECT_THROW(CheckIo(2), StopProgram);
}

}  // namespace
}  // namespace nb

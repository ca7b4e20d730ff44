#include "chat/posting_limit.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

DateTime At(int second, int hundredths = 0, int day = 5) {
  return DateTime{2026, 1, day, 10, 0, second, hundredths};
}

TEST(PostingLimitTest, ABurstThenOneMoreAsEachOldPostLeavesTheWindow) {
  PostingLimit limit;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(limit.Allow(At(0, i), 5, 3)) << i;
  }
  EXPECT_FALSE(limit.Allow(At(1), 5, 3));
  EXPECT_FALSE(limit.Allow(At(2, 99), 5, 3));
  // Refused posts do not count: three seconds after the first, one more.
  EXPECT_TRUE(limit.Allow(At(3), 5, 3));
  EXPECT_FALSE(limit.Allow(At(3, 0), 5, 3));
  EXPECT_TRUE(limit.Allow(At(3, 1), 5, 3));
}

TEST(PostingLimitTest, NoLimitAndAClockSetBack) {
  PostingLimit limit;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(limit.Allow(At(0), 0, 3));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(limit.Allow(At(30), 2, 3));
  }
  EXPECT_FALSE(limit.Allow(At(31), 2, 3));
  // Set back an hour: the count starts again instead of locking the caller
  // out for that hour.
  EXPECT_TRUE(limit.Allow(DateTime{2026, 1, 5, 9, 0, 31, 0}, 2, 3));
  // Midnight passes as any other second.
  EXPECT_TRUE(limit.Allow(DateTime{2026, 1, 5, 23, 59, 59, 0}, 1, 3));
  EXPECT_FALSE(limit.Allow(DateTime{2026, 1, 6, 0, 0, 1, 0}, 1, 3));
  EXPECT_TRUE(limit.Allow(DateTime{2026, 1, 6, 0, 0, 2, 0}, 1, 3));
}

}  // namespace
}  // namespace nb

#include "chat/posting_limit.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

DateTime At(int second, int hundredths = 0, int day = 5) {
  return DateTime{2026, 1, day, 10, 0, second, hundredths};
}

// A post when the limit has room for it now, as a caller's key is taken.
bool Post(PostingLimit& limit, const DateTime& now, int burst, int seconds) {
  if (limit.MillisecondsUntilPost(now, burst, seconds) != 0) {
    return false;
  }
  limit.Count(now, 1, burst, seconds);
  return true;
}

TEST(PostingLimitTest, ABurstThenOneMoreAsEachOldPostLeavesTheWindow) {
  PostingLimit limit;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Post(limit, At(0, i), 5, 3)) << i;
  }
  // The wait is until the oldest post leaves: three seconds after it.
  EXPECT_EQ(limit.MillisecondsUntilPost(At(0, 4), 5, 3), 2960);
  EXPECT_EQ(limit.MillisecondsUntilPost(At(1), 5, 3), 2000);
  EXPECT_EQ(limit.MillisecondsUntilPost(At(2, 99), 5, 3), 10);
  EXPECT_TRUE(Post(limit, At(3), 5, 3));
  // The next one waits for the second oldest, a hundredth later.
  EXPECT_EQ(limit.MillisecondsUntilPost(At(3), 5, 3), 10);
  EXPECT_TRUE(Post(limit, At(3, 1), 5, 3));
}

TEST(PostingLimitTest, ACommandOfSeveralPostsHasTheCallerWaitLonger) {
  PostingLimit limit;
  limit.Count(At(0), 2, 2, 3);
  limit.Count(At(1), 2, 2, 3);  // over the burst: it counts all the same
  EXPECT_EQ(limit.MillisecondsUntilPost(At(1), 2, 3), 3000);
  EXPECT_EQ(limit.MillisecondsUntilPost(At(3, 50), 2, 3), 500);
  EXPECT_EQ(limit.MillisecondsUntilPost(At(4), 2, 3), 0);
}

TEST(PostingLimitTest, NoLimitAndAClockSetBack) {
  PostingLimit limit;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(Post(limit, At(0), 0, 3));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Post(limit, At(30), 2, 3));
  }
  EXPECT_FALSE(Post(limit, At(31), 2, 3));
  // Set back an hour: the count starts again instead of holding the
  // caller back for that hour.
  EXPECT_TRUE(Post(limit, DateTime{2026, 1, 5, 9, 0, 31, 0}, 2, 3));
  // Midnight passes as any other second.
  EXPECT_TRUE(Post(limit, DateTime{2026, 1, 5, 23, 59, 59, 0}, 1, 3));
  EXPECT_EQ(limit.MillisecondsUntilPost(DateTime{2026, 1, 6, 0, 0, 1, 0}, 1, 3), 1000);
  EXPECT_TRUE(Post(limit, DateTime{2026, 1, 6, 0, 0, 2, 0}, 1, 3));
}

}  // namespace
}  // namespace nb

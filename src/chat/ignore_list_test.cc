/*
 * Tests the ignore list alone, with no session or node files: matching in any case, one entry used
 * per add, and the limit of 32.
 */
#include "chat/ignore_list.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

TEST(IgnoreListTest, NamesMatchInAnyCaseAndDuplicatesTakeTwoEntries) {
  IgnoreList list;
  EXPECT_TRUE(list.AddIgnore("Bob Smith"));
  EXPECT_TRUE(list.AddIgnore("BOB SMITH"));
  EXPECT_TRUE(list.IsIgnored("bob smith"));
  EXPECT_TRUE(list.RemoveIgnore("Bob Smith"));
  EXPECT_TRUE(list.IsIgnored("Bob Smith"));  // the second entry stays
  EXPECT_TRUE(list.RemoveIgnore("Bob Smith"));
  EXPECT_FALSE(list.IsIgnored("Bob Smith"));
  EXPECT_FALSE(list.RemoveIgnore("Bob Smith"));
}

TEST(IgnoreListTest, HoldsThirtyTwoNamesAndNeverAnEmptyOne) {
  IgnoreList list;
  EXPECT_FALSE(list.AddIgnore(""));
  EXPECT_FALSE(list.IsIgnored(""));
  for (std::size_t i = 0; i < IgnoreList::kEntries; ++i) {
    EXPECT_TRUE(list.AddIgnore("user " + std::to_string(i)));
  }
  EXPECT_FALSE(list.AddIgnore("one more"));
  // Frees the eighth of 32 full entries, so the name refused a moment ago now fits into that gap.
  EXPECT_TRUE(list.RemoveIgnore("user 7"));
  EXPECT_TRUE(list.AddIgnore("one more"));
  EXPECT_TRUE(list.IsIgnored("ONE MORE"));
}

}  // namespace
}  // namespace nb

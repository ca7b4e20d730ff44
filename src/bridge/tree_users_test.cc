#include "bridge/tree_users.h"

#include <gtest/gtest.h>

#include "shared/shared_testing.h"

namespace nb {
namespace {

class TreeUsersTest : public test::SharedFilesFixture {
 protected:
  Settings settings_ = test::TestSettings();
  TreeUsers users_{host_, settings_};
};

TEST_F(TreeUsersTest, AStoredHandleIsTakenInAnyLetterCase) {
  EXPECT_FALSE(users_.HandleStored("Ann of Harbour"));  // no index yet
  const test::StoredCaller ann = test::StoredCallerFiles("Ann of Harbour", "Ann Real");
  const test::StoredCaller bob = test::StoredCallerFiles("Bob", "Bob Real");
  host_.files().SetFile(test::kIndexPath, bob.index + ann.index);
  EXPECT_TRUE(users_.HandleStored("ANN OF harbour"));
  EXPECT_TRUE(users_.HandleStored("bob"));
  EXPECT_FALSE(users_.HandleStored("Ann Real"));
  EXPECT_FALSE(users_.HandleStored(""));
  // Cut in the middle of Ann's entry: hers is nobody's.
  host_.files().SetFile(test::kIndexPath, bob.index + ann.index.substr(0, 40));
  EXPECT_FALSE(users_.HandleStored("Ann of Harbour"));
  EXPECT_TRUE(users_.HandleStored("Bob"));
  // A directory in its place is no index.
  host_.files().RemoveFile(test::kIndexPath);
  host_.files().AddDirectory(test::kIndexPath);
  EXPECT_FALSE(users_.HandleStored("Bob"));
}

}  // namespace
}  // namespace nb

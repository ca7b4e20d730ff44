#include "platform/testing/fake_files.h"

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

using Access = FakeFileSystem::Access;

class FakeFileSystemTest : public ::testing::Test {
 protected:
  FakeFileSystemTest() {
    host_.SetEnv("NBDRIVE_C", "/bbs");
    host_.files().SetFile("/bbs/Chat/NtrbNode.Dta", std::string(10, 'n'));
    host_.files().SetFile("/bbs/Chat/Text.Lst", "one\r\ntwo\nthree");
  }
  FakeFileSystem& fs() { return host_.files(); }

  FakePlatform host_;
};

TEST_F(FakeFileSystemTest, FindsFilesAndDirectoriesInAnyCase) {
  EXPECT_TRUE(fs().IsPresent("C:\\CHAT\\NTRBNODE.DTA"));
  EXPECT_TRUE(fs().IsPresent("c:/chat/ntrbnode.dta"));
  EXPECT_TRUE(fs().IsPresent("C:\\CHAT"));
  EXPECT_TRUE(fs().IsPresent("C:\\CHAT\\"));
  EXPECT_FALSE(fs().IsPresent("C:\\CHAT\\NTRBMSGS.DTA"));
  EXPECT_FALSE(fs().IsPresent(""));
  EXPECT_EQ(fs().HostPath("C:\\CHAT\\NTRBNODE.DTA"), "/bbs/Chat/NtrbNode.Dta");
  host_.UnsetEnv("NBDRIVE_C");
  EXPECT_FALSE(fs().IsPresent("C:\\CHAT\\NTRBNODE.DTA"));  // now /CHAT/...
  EXPECT_TRUE(fs().IsPresent("C:\\BBS\\CHAT\\NTRBNODE.DTA"));
}

TEST_F(FakeFileSystemTest, NewFileKeepsItsNameInFoundDirectory) {
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBMSGS.DTA", true, &file), dos::kOk);
  EXPECT_EQ(fs().StoredName("c:\\chat\\ntrbmsgs.dta"), "/bbs/Chat/NTRBMSGS.DTA");
  ASSERT_EQ(file->WriteAt(4, "ab", 2), dos::kOk);
  EXPECT_EQ(fs().FileBytes("C:\\CHAT\\NTRBMSGS.DTA"), std::string("\0\0\0\0ab", 6));
}

TEST_F(FakeFileSystemTest, OpenFailuresGiveDosCodes) {
  std::unique_ptr<RandomFile> file;
  EXPECT_EQ(fs().OpenShared("C:\\CHAT\\MISSING.DTA", false, &file), dos::kFileNotFound);
  EXPECT_EQ(fs().OpenShared("C:\\NODIR\\X.DTA", true, &file), dos::kPathNotFound);
  EXPECT_EQ(fs().OpenShared("C:\\CHAT", true, &file), dos::kAccessDenied);
  fs().SetReadOnly("C:\\CHAT\\NTRBNODE.DTA");
  EXPECT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &file), dos::kAccessDenied);
  fs().SetWriteProtected(true);
  EXPECT_EQ(fs().OpenShared("C:\\CHAT\\NEW.DTA", true, &file), dos::kWriteProtected);
  EXPECT_EQ(file, nullptr);
  std::vector<std::string> lines;
  EXPECT_EQ(fs().ReadLines("C:\\CHAT\\NONE.LST", &lines), dos::kFileNotFound);
  EXPECT_EQ(fs().ReadLines("C:\\NONE\\NONE.LST", &lines), dos::kPathNotFound);
}

TEST_F(FakeFileSystemTest, ReadsPastTheEndAreShort) {
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &file), dos::kOk);
  char buffer[8];
  EXPECT_EQ(file->ReadAt(0, buffer, 8), dos::kOk);
  EXPECT_EQ(file->ReadAt(4, buffer, 8), dos::kReadFault);
  fs().ShrinkSize("C:\\CHAT\\NTRBNODE.DTA", 3);
  EXPECT_EQ(file->ReadAt(0, buffer, 4), dos::kReadFault);
  std::uint64_t size = 0;
  EXPECT_EQ(file->Size(&size), dos::kOk);
  EXPECT_EQ(size, 3u);
}

TEST_F(FakeFileSystemTest, ReadLinesAndAppend) {
  std::vector<std::string> lines;
  ASSERT_EQ(fs().ReadLines("C:\\CHAT\\TEXT.LST", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  std::unique_ptr<AppendFile> log;
  ASSERT_EQ(fs().OpenAppend("C:\\CHAT\\NTRBLOG.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("a\r\n"), dos::kOk);
  ASSERT_EQ(fs().OpenAppend("c:\\chat\\ntrblog.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("b\r\n"), dos::kOk);
  EXPECT_EQ(fs().FileBytes("C:\\CHAT\\NTRBLOG.1"), "a\r\nb\r\n");
}

TEST_F(FakeFileSystemTest, FaultsFireOnceAndByName) {
  std::unique_ptr<RandomFile> node;
  std::unique_ptr<RandomFile> msgs;
  fs().FailNextOpen(dos::kAccessDenied, "C:\\CHAT\\NTRBNODE.DTA");
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NEW.DTA", true, &msgs), dos::kOk);
  EXPECT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &node), dos::kAccessDenied);
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &node), dos::kOk);

  fs().FailNextWrite(dos::kWriteFault);
  EXPECT_EQ(node->WriteAt(0, "x", 1), dos::kWriteFault);
  EXPECT_EQ(fs().FileBytes("C:\\CHAT\\NTRBNODE.DTA"), std::string(10, 'n'));
  EXPECT_EQ(node->WriteAt(0, "x", 1), dos::kOk);

  fs().FailNextRead(dos::kReadFault);
  char byte;
  EXPECT_EQ(node->ReadAt(0, &byte, 1), dos::kReadFault);
  EXPECT_EQ(node->ReadAt(0, &byte, 1), dos::kOk);
}

TEST_F(FakeFileSystemTest, WritesFailFromTheNthOn) {
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &file), dos::kOk);
  fs().FailWritesFrom(3, dos::kWriteFault);
  EXPECT_EQ(file->WriteAt(0, "a", 1), dos::kOk);
  EXPECT_EQ(file->WriteAt(1, "b", 1), dos::kOk);
  EXPECT_EQ(file->WriteAt(2, "c", 1), dos::kWriteFault);
  EXPECT_EQ(file->WriteAt(3, "d", 1), dos::kWriteFault);
  fs().ClearFaults();
  EXPECT_EQ(file->WriteAt(3, "d", 1), dos::kOk);
}

TEST_F(FakeFileSystemTest, NthCallOfAnOperationFailsOnceOrFromThenOn) {
  using Op = FakeFileSystem::FileOp;
  std::unique_ptr<RandomFile> node;
  std::unique_ptr<RandomFile> other;
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &node), dos::kOk);
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\OTHER.DTA", true, &other), dos::kOk);
  fs().FailCall(Op::kRead, 2, dos::kSeekError, false, "C:\\CHAT\\NTRBNODE.DTA");
  fs().FailCall(Op::kSize, 1, dos::kDriveNotReady, true);
  char byte;
  EXPECT_EQ(other->ReadAt(0, &byte, 1), dos::kReadFault);  // empty; not counted
  EXPECT_EQ(node->ReadAt(0, &byte, 1), dos::kOk);
  EXPECT_EQ(node->ReadAt(0, &byte, 1), dos::kSeekError);
  EXPECT_EQ(node->ReadAt(0, &byte, 1), dos::kOk);
  std::uint64_t size = 0;
  EXPECT_EQ(node->Size(&size), dos::kDriveNotReady);
  EXPECT_EQ(other->Size(&size), dos::kDriveNotReady);
  fs().ClearFaults();
  EXPECT_EQ(node->Size(&size), dos::kOk);
  EXPECT_EQ(size, 10u);
}

TEST_F(FakeFileSystemTest, RecordsAccessPattern) {
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &file), dos::kOk);
  fs().ClearAccesses();
  char record[4];
  ASSERT_EQ(file->Lock(0, 4), dos::kOk);
  ASSERT_EQ(file->ReadAt(4, record, 4), dos::kOk);
  ASSERT_EQ(file->WriteAt(4, record, 4), dos::kOk);
  ASSERT_EQ(file->Unlock(0, 4), dos::kOk);
  const std::vector<Access>& log = fs().accesses();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].kind, Access::Kind::kLock);
  EXPECT_EQ(log[1].kind, Access::Kind::kRead);
  EXPECT_EQ(log[1].offset, 4u);
  EXPECT_EQ(log[1].length, 4u);
  EXPECT_EQ(log[2].kind, Access::Kind::kWrite);
  EXPECT_EQ(log[3].kind, Access::Kind::kUnlock);
  EXPECT_EQ(log[1].path, "/bbs/Chat/NtrbNode.Dta");
  EXPECT_EQ(fs().AccessesTo("c:\\chat\\ntrbnode.dta").size(), 4u);
}

TEST_F(FakeFileSystemTest, LocksDieWithTheirOpenFile) {
  std::unique_ptr<RandomFile> first;
  std::unique_ptr<RandomFile> second;
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &first), dos::kOk);
  ASSERT_EQ(fs().OpenShared("C:\\CHAT\\NTRBNODE.DTA", false, &second), dos::kOk);
  EXPECT_EQ(fs().OpenCount("C:\\CHAT\\NTRBNODE.DTA"), 2);
  ASSERT_EQ(first->Lock(0, 0), dos::kOk);
  // A second holder would wait for ever; the fake reports it instead.
  EXPECT_EQ(second->Lock(5, 1), dos::kAccessDenied);
  first.reset();
  EXPECT_EQ(fs().LocksHeld("C:\\CHAT\\NTRBNODE.DTA"), 0);
  EXPECT_EQ(second->Lock(5, 1), dos::kOk);
}

}  // namespace
}  // namespace nb

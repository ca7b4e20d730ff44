#include "platform/posix_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dos_error.h"

namespace nb {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/nbfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Mixed case on disk, while the tests mostly ask in capitals: a name is found only if each
    // component is matched without regard to case.
    fs::create_directories(root_ / "Bbs" / "Chat");
    // Ten bytes whose value equals their offset, so a read shows at once where it landed.
    Write("Bbs/Chat/NtrbNode.Dta", "0123456789");
    env_["NBDRIVE_C"] = root_.string();
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  std::map<std::string, std::string> env_;
  // The lookup captures the fixture and reads env_ at call time. That is why SetUp can fill the
  // map after files_ is constructed, and a test can clear it before its first lookup. A name's
  // host form is remembered once worked out, so a later change to env_ does not affect names
  // already used.
  PosixFileSystem files_{[this](const std::string& name) {
    auto it = env_.find(name);
    return it == env_.end() ? std::string() : it->second;
  }};
};

TEST_F(PosixFileSystemTest, FindsExistingNamesInAnyCase) {
  EXPECT_TRUE(files_.IsPresent("C:\\BBS\\CHAT\\NTRBNODE.DTA"));
  EXPECT_TRUE(files_.IsPresent("c:/bbs/chat"));
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\NTRBMSGS.DTA"));
  EXPECT_FALSE(files_.IsPresent(""));
  EXPECT_EQ(files_.HostPath("C:\\BBS\\CHAT\\NTRBNODE.DTA"),
            (root_ / "Bbs/Chat/NtrbNode.Dta").string());
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &file), dos::kOk);
  char bytes[4];
  // 6 + 4 = 10 ends exactly at the file's end and succeeds. The read at 7 would need byte 10,
  // which does not exist: pread delivers three bytes, then 0, and the short read becomes
  // kReadFault.
  ASSERT_EQ(file->ReadAt(6, bytes, 4), dos::kOk);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  EXPECT_EQ(file->ReadAt(7, bytes, 4), dos::kReadFault);
}

TEST_F(PosixFileSystemTest, UnmappedDriveAndRelativeNames) {
  env_.clear();
  const fs::path before = fs::current_path();
  // This has to come before the first lookup: the file system asks for the current directory once
  // and keeps it from then on.
  fs::current_path(root_ / "Bbs");
  EXPECT_TRUE(files_.IsPresent("chat\\ntrbnode.dta"));
  EXPECT_TRUE(files_.IsPresent("D:CHAT\\NTRBNODE.DTA"));
  // With no mapping for C, an absolute host path after the drive letter is taken as it stands,
  // still matching its components in any case.
  EXPECT_TRUE(files_.IsPresent("C:" + root_.string() + "\\BBS\\CHAT\\NTRBNODE.DTA"));
  // The current directory belongs to the whole process, so it is put back before later tests run
  // and before TearDown removes the tree.
  fs::current_path(before);
}

TEST_F(PosixFileSystemTest, NewFileKeepsItsNameAndWritesLandAtOffsets) {
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(files_.OpenShared("C:\\bbs\\chat\\NTRBMSGS.DTA", true, &file), dos::kOk);
  // The existing directories are matched to "Bbs/Chat", but the new last component keeps the
  // capitals it was asked for.
  EXPECT_TRUE(fs::exists(root_ / "Bbs/Chat/NTRBMSGS.DTA"));
  // Writing at 3 in an empty file leaves bytes 0 to 2 as a hole that reads as zeros: the size is 3
  // + 3 = 6.
  ASSERT_EQ(file->WriteAt(3, "abc", 3), dos::kOk);
  std::uint64_t size = 0;
  ASSERT_EQ(file->Size(&size), dos::kOk);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(Read("Bbs/Chat/NTRBMSGS.DTA"), std::string("\0\0\0abc", 6));
}

TEST_F(PosixFileSystemTest, FailuresBecomeDosCodes) {
  std::unique_ptr<RandomFile> file;
  std::vector<std::string> lines;
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\MISSING.DTA", false, &file), dos::kFileNotFound);
  // Permission to create covers only the file. A missing directory gives kPathNotFound before open
  // is tried.
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\NODIR\\X.DTA", true, &file), dos::kPathNotFound);
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA\\X", true, &file), dos::kPathNotFound);
  // A directory cannot be opened for writing, so open itself refuses here. ReadLines below opens
  // read-only, which does work on a directory, and refuses after fstat shows it is no regular
  // file.
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT", false, &file), dos::kAccessDenied);
  EXPECT_EQ(files_.ReadLines("C:\\BBS\\CHAT\\NONE.LST", &lines), dos::kFileNotFound);
  EXPECT_EQ(files_.ReadLines("C:\\NONE\\NONE.LST", &lines), dos::kPathNotFound);
  EXPECT_EQ(files_.ReadLines("C:\\BBS\\CHAT", &lines), dos::kAccessDenied);
  // The pointer is reset before each open, so a failure leaves it null.
  EXPECT_EQ(file, nullptr);
}

TEST_F(PosixFileSystemTest, PermissionDenied) {
  // Root bypasses the permission bits, and the open below would succeed.
  if (geteuid() == 0) {
    GTEST_SKIP() << "root is never denied";
  }
  // Readable by its owner is not enough: OpenShared asks for reading and writing together, even
  // when it does not create.
  fs::permissions(root_ / "Bbs/Chat/NtrbNode.Dta", fs::perms::owner_read);
  std::unique_ptr<RandomFile> file;
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &file), dos::kAccessDenied);
}

TEST_F(PosixFileSystemTest, ReadLinesOfEveryShape) {
  std::string huge(10000, 'h');
  Write("crlf.txt", "one\r\ntwo\r\n");
  Write("lf.txt", "one\ntwo");
  Write("huge.txt", huge + "\r\n" + huge);
  // The length is given because the bytes begin with a NUL, which would otherwise end the string
  // at once.
  Write("binary.bin", std::string("\0\xff\r\x1b[\n\x80", 7));
  std::vector<std::string> lines;
  ASSERT_EQ(files_.ReadLines("C:\\CRLF.TXT", &lines), dos::kOk);
  // The line end after "two" closes that line and does not start an empty third one; lf.txt,
  // without a final line end, gives the same two lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(files_.ReadLines("C:\\LF.TXT", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(files_.ReadLines("C:\\HUGE.TXT", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{huge, huge}));
  ASSERT_EQ(files_.ReadLines("C:\\BINARY.BIN", &lines), dos::kOk);
  // Only the LF splits. The CR stays because it does not stand directly before the LF, and NUL and
  // high bytes pass unchanged.
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("\0\xff\r\x1b[", 5), "\x80"}));
  std::string bytes;
  ASSERT_EQ(files_.ReadAll("C:\\BINARY.BIN", &bytes), dos::kOk);
  // ReadAll starts with 7 + 1 = 8 bytes of room. The first read gives 7, the next gives 0, and the
  // string is cut back to 7.
  EXPECT_EQ(bytes.size(), 7u);
}

TEST_F(PosixFileSystemTest, AppendCreatesAndExtends) {
  std::unique_ptr<AppendFile> log;
  ASSERT_EQ(files_.OpenAppend("C:\\BBS\\NTRBLOG.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("first\r\n"), dos::kOk);
  log.reset();
  // The other letter case must reach the existing log; otherwise a second file would be created
  // beside it.
  ASSERT_EQ(files_.OpenAppend("c:\\bbs\\ntrblog.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("second\r\n"), dos::kOk);
  EXPECT_EQ(Read("Bbs/NTRBLOG.1"), "first\r\nsecond\r\n");
  EXPECT_EQ(files_.OpenAppend("C:\\NODIR\\NTRBLOG.1", &log), dos::kPathNotFound);
}

// Whether another open file description sees a conflicting lock on the byte.
bool LockedElsewhere(const fs::path& path, off_t byte) {
  // A new open has its own file description, so locks held through other opens conflict with it,
  // even those of this same process.
  const int fd = open(path.c_str(), O_RDWR);
  struct flock probe = {};
  // A write lock conflicts with both read and write locks, so the probe notices either kind.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = byte;
  probe.l_len = 1;
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  close(fd);
  // The kernel changes l_type to F_UNLCK when nothing stands in the way; otherwise it describes
  // the conflicting lock.
  return probe.l_type != F_UNLCK;
}

TEST_F(PosixFileSystemTest, LockExcludesAnotherOpenOfTheSameFile) {
  const fs::path path = root_ / "Bbs/Chat/NtrbNode.Dta";
  std::unique_ptr<RandomFile> holder;
  std::unique_ptr<RandomFile> other;
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &holder), dos::kOk);
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &other), dos::kOk);
  // Covers bytes 0 to 3: byte 2 is inside, byte 4 is the first one outside.
  ASSERT_EQ(holder->Lock(0, 4), dos::kOk);
  EXPECT_TRUE(LockedElsewhere(path, 2));
  EXPECT_FALSE(LockedElsewhere(path, 4));
  // Closing another descriptor of the file would drop a classic fcntl lock.
  other.reset();
  EXPECT_TRUE(LockedElsewhere(path, 2));

  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &other), dos::kOk);
  // Lock waits until the range is free. Whether the thread gets there before or after the Unlock,
  // it ends up with the lock, so the test does not depend on timing.
  std::thread waiter([&] { EXPECT_EQ(other->Lock(0, 4), dos::kOk); });
  ASSERT_EQ(holder->Unlock(0, 4), dos::kOk);
  waiter.join();
  // The range is now held through `other`; a lock outlives the thread that took it and goes when
  // its open file is closed.
  EXPECT_TRUE(LockedElsewhere(path, 2));
  holder.reset();
  other.reset();
  EXPECT_FALSE(LockedElsewhere(path, 2));
}

}  // namespace
}  // namespace nb

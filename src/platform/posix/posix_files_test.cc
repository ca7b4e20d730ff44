#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "util/temp_dir_testing.h"

namespace nb {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Bbs" / "Chat");
    Write("Bbs/Chat/NtrbNode.Dta", "0123456789");
    env_["NBDRIVE_C"] = root_.string();
  }

  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir root_{"nbfiles"};
  std::map<std::string, std::string> env_;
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
  ASSERT_EQ(file->ReadAt(6, bytes, 4), dos::kOk);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  EXPECT_EQ(file->ReadAt(7, bytes, 4), dos::kReadFault);
}

// Of several spellings of one name the first in byte order is taken, as
// the fake tree's listing does.
TEST_F(PosixFileSystemTest, OfSeveralSpellingsTheFirstInByteOrderIsFound) {
  for (const char* spelling : {"hello.bbs", "Hello.Bbs", "HELLO.BBS"}) {
    Write(std::string("Bbs/Chat/") + spelling, spelling);
  }
  EXPECT_EQ(files_.HostPath("C:\\BBS\\CHAT\\HeLLo.bbs"), (root_ / "Bbs/Chat/HELLO.BBS").string());
}

TEST_F(PosixFileSystemTest, NamesLookedUpBeforeFollowWhatOthersDoMeanwhile) {
  // Found once, missing once: both are remembered, and both follow what
  // another program does to the directory afterwards.
  EXPECT_TRUE(files_.IsPresent("C:\\BBS\\CHAT\\NTRBNODE.DTA"));
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\R-KILLIN.BBS"));
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\R-KILLIN.BBS"));
  Write("Bbs/Chat/r-killin.bbs", "x");
  EXPECT_TRUE(files_.IsPresent("C:\\BBS\\CHAT\\R-KILLIN.BBS"));
  fs::rename(root_ / "Bbs/Chat/NtrbNode.Dta", root_ / "Bbs/Chat/NTRBNODE.DTA");
  EXPECT_EQ(files_.HostPath("C:\\BBS\\CHAT\\NTRBNODE.DTA"),
            (root_ / "Bbs/Chat/NTRBNODE.DTA").string());
  fs::remove(root_ / "Bbs/Chat/r-killin.bbs");
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\R-KILLIN.BBS"));
}

// A start looks up many names in a few directories: their listings are
// kept, and names found before are opened without a look first. What
// another program or the door itself does meanwhile is found all the same.
TEST_F(PosixFileSystemTest, KeptListingsAndNamesFoundBeforeFollowEveryChange) {
  const std::string chat = (root_ / "Bbs/Chat").string();
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\NTRBLOG.1"));
  Write("Bbs/Chat/ntrberr.1", "e");  // by another program
  EXPECT_EQ(files_.HostPath("C:\\BBS\\CHAT\\NTRBERR.1"), chat + "/ntrberr.1");
  std::unique_ptr<AppendFile> log;
  ASSERT_EQ(files_.OpenAppend("C:\\BBS\\CHAT\\ntrblog.1", &log), dos::kOk);
  log.reset();
  EXPECT_EQ(files_.HostPath("C:\\BBS\\CHAT\\NtrbLog.1"), chat + "/ntrblog.1");
  EXPECT_EQ(files_.Remove("C:\\BBS\\CHAT\\NTRBLOG.1"), dos::kOk);
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\ntrbLOG.1"));

  // Renamed, removed, or a directory in its place after it was read.
  std::string bytes;
  ASSERT_EQ(files_.ReadAll("C:\\BBS\\CHAT\\NTRBERR.1", &bytes), dos::kOk);
  fs::rename(root_ / "Bbs/Chat/ntrberr.1", root_ / "Bbs/Chat/NtrbErr.1");
  EXPECT_EQ(files_.KindOf("C:\\BBS\\CHAT\\NTRBERR.1"), FileKind::kRegular);
  fs::rename(root_ / "Bbs/Chat/NtrbErr.1", root_ / "Bbs/Chat/NTRBERR.1");
  bytes.clear();
  ASSERT_EQ(files_.ReadAll("C:\\BBS\\CHAT\\NTRBERR.1", &bytes), dos::kOk);
  EXPECT_EQ(bytes, "e");
  EXPECT_EQ(files_.HostPath("C:\\BBS\\CHAT\\NTRBERR.1"), chat + "/NTRBERR.1");
  fs::remove(root_ / "Bbs/Chat/NTRBERR.1");
  EXPECT_EQ(files_.KindOf("C:\\BBS\\CHAT\\NTRBERR.1"), FileKind::kMissing);
  EXPECT_EQ(files_.ReadAll("C:\\BBS\\CHAT\\NTRBERR.1", &bytes), dos::kFileNotFound);
  fs::create_directory(root_ / "Bbs/Chat/ntrberr.1");
  EXPECT_EQ(files_.KindOf("C:\\BBS\\CHAT\\NTRBERR.1"), FileKind::kDirectory);
}

// The names version stands while every missing name has a watched
// directory, moves when a watch says names appeared, and moves at every
// call once a name is missing where nothing watches.
TEST_F(PosixFileSystemTest, TheNamesVersionStandsOnlyWhileMissingNamesAreWatched) {
  bool watched = true;
  files_.WatchNamesWith([&](const std::string&) { return watched; });
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\R-KILLIN.BBS"));
  const std::uint64_t version = files_.NamesVersion();
  EXPECT_EQ(files_.NamesVersion(), version);
  files_.ForgetMissing();
  EXPECT_NE(files_.NamesVersion(), version);
  watched = false;
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\R-PROMPT.BBS"));
  EXPECT_NE(files_.NamesVersion(), files_.NamesVersion());
}

TEST_F(PosixFileSystemTest, UnmappedDriveAndRelativeNames) {
  env_.clear();
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "Bbs");
  EXPECT_TRUE(files_.IsPresent("chat\\ntrbnode.dta"));
  EXPECT_TRUE(files_.IsPresent("D:CHAT\\NTRBNODE.DTA"));
  EXPECT_TRUE(files_.IsPresent("C:" + root_.string() + "\\BBS\\CHAT\\NTRBNODE.DTA"));
  fs::current_path(before);
}

// A door starts in its node's directory: names there and around it are
// found whatever their case, and Look and the opens follow what another
// program does to them meanwhile (a log made again is not made twice).
TEST_F(PosixFileSystemTest, NamesInTheWorkingDirectoryFollowEveryChange) {
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "Bbs" / "Chat");
  const std::string chat = fs::canonical(root_ / "Bbs" / "Chat").string();
  EXPECT_TRUE(files_.IsPresent("ntrbnode.dta"));
  EXPECT_EQ(files_.HostPath("..\\CHAT\\NTRBNODE.DTA"), chat + "/../Chat/NtrbNode.Dta");
  FileSystem::Presence door = files_.Look("DOOR.SYS");
  EXPECT_FALSE(door.present);
  EXPECT_EQ(door.host_path, chat + "/DOOR.SYS");
  Write("Bbs/Chat/door.sys", "COM0:");
  door = files_.Look("DOOR.SYS");
  EXPECT_TRUE(door.present);
  EXPECT_EQ(door.host_path, chat + "/door.sys");
  fs::rename(root_ / "Bbs/Chat/door.sys", root_ / "Bbs/Chat/Door.Sys");
  EXPECT_EQ(files_.Look("DOOR.SYS").host_path, chat + "/Door.Sys");

  std::unique_ptr<AppendFile> log;
  ASSERT_EQ(files_.OpenAppend("NTRBLOG.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("a"), dos::kOk);
  fs::rename(root_ / "Bbs/Chat/NTRBLOG.1", root_ / "Bbs/Chat/ntrblog.1");
  ASSERT_EQ(files_.OpenAppend("NTRBLOG.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("b"), dos::kOk);
  log.reset();
  EXPECT_FALSE(fs::exists(root_ / "Bbs/Chat/NTRBLOG.1"));
  EXPECT_EQ(Read("Bbs/Chat/ntrblog.1"), "ab");
  fs::remove(root_ / "Bbs/Chat/ntrblog.1");
  ASSERT_EQ(files_.OpenAppend("NTRBLOG.1", &log), dos::kOk);
  EXPECT_TRUE(fs::exists(root_ / "Bbs/Chat/NTRBLOG.1"));
  fs::current_path(before);
}

TEST_F(PosixFileSystemTest, NewFileKeepsItsNameAndWritesLandAtOffsets) {
  std::unique_ptr<RandomFile> file;
  ASSERT_EQ(files_.OpenShared("C:\\bbs\\chat\\NTRBMSGS.DTA", true, &file), dos::kOk);
  EXPECT_TRUE(fs::exists(root_ / "Bbs/Chat/NTRBMSGS.DTA"));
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
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\NODIR\\X.DTA", true, &file), dos::kPathNotFound);
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA\\X", true, &file), dos::kPathNotFound);
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT", false, &file), dos::kAccessDenied);
  EXPECT_EQ(files_.ReadLines("C:\\BBS\\CHAT\\NONE.LST", &lines), dos::kFileNotFound);
  EXPECT_EQ(files_.ReadLines("C:\\NONE\\NONE.LST", &lines), dos::kPathNotFound);
  EXPECT_EQ(files_.ReadLines("C:\\BBS\\CHAT", &lines), dos::kAccessDenied);
  EXPECT_EQ(file, nullptr);
}

TEST_F(PosixFileSystemTest, PermissionDenied) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root is never denied";
  }
  fs::permissions(root_ / "Bbs/Chat/NtrbNode.Dta", fs::perms::owner_read);
  std::unique_ptr<RandomFile> file;
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &file), dos::kAccessDenied);
}

TEST_F(PosixFileSystemTest, ReadLinesOfEveryShape) {
  std::string huge(10000, 'h');
  Write("crlf.txt", "one\r\ntwo\r\n");
  Write("lf.txt", "one\ntwo");
  Write("huge.txt", huge + "\r\n" + huge);
  Write("binary.bin", std::string("\0\xff\r\x1b[\n\x80", 7));
  std::vector<std::string> lines;
  ASSERT_EQ(files_.ReadLines("C:\\CRLF.TXT", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(files_.ReadLines("C:\\LF.TXT", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(files_.ReadLines("C:\\HUGE.TXT", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{huge, huge}));
  ASSERT_EQ(files_.ReadLines("C:\\BINARY.BIN", &lines), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("\0\xff\r\x1b[", 5), "\x80"}));
  std::string bytes;
  ASSERT_EQ(files_.ReadAll("C:\\BINARY.BIN", &bytes), dos::kOk);
  EXPECT_EQ(bytes.size(), 7u);
}

TEST_F(PosixFileSystemTest, AppendCreatesAndExtends) {
  std::unique_ptr<AppendFile> log;
  ASSERT_EQ(files_.OpenAppend("C:\\BBS\\NTRBLOG.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("first\r\n"), dos::kOk);
  log.reset();
  ASSERT_EQ(files_.OpenAppend("c:\\bbs\\ntrblog.1", &log), dos::kOk);
  ASSERT_EQ(log->Append("second\r\n"), dos::kOk);
  EXPECT_EQ(Read("Bbs/NTRBLOG.1"), "first\r\nsecond\r\n");
  EXPECT_EQ(files_.OpenAppend("C:\\NODIR\\NTRBLOG.1", &log), dos::kPathNotFound);
}

// A link planted at the name of a file that is written leads nowhere: the
// open is refused, and neither an existing target nor a missing one is
// written. Reading still follows it.
TEST_F(PosixFileSystemTest, FilesThatAreWrittenAreNeverReachedThroughALink) {
  Write("outside", "keep");
  fs::create_symlink(root_ / "outside", root_ / "Bbs/NTRBLOG.1");
  fs::create_symlink(root_ / "made-there", root_ / "Bbs/NTRBERR.1");
  fs::create_symlink(root_ / "outside", root_ / "Bbs/NTRBNODE.DAT");
  std::unique_ptr<AppendFile> log;
  EXPECT_EQ(files_.OpenAppend("C:\\BBS\\NTRBLOG.1", &log), dos::kAccessDenied);
  EXPECT_EQ(files_.OpenAppend("C:\\BBS\\NTRBERR.1", &log), dos::kAccessDenied);
  EXPECT_EQ(log, nullptr);
  std::unique_ptr<RandomFile> file;
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\NTRBNODE.DAT", false, &file), dos::kAccessDenied);
  EXPECT_EQ(files_.OpenShared("C:\\BBS\\NTRBERR.1", true, &file), dos::kAccessDenied);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(Read("outside"), "keep");
  EXPECT_FALSE(fs::exists(root_ / "made-there"));
  EXPECT_TRUE(files_.IsLink("c:\\bbs\\ntrblog.1"));
  EXPECT_TRUE(files_.IsLink("C:\\BBS\\NTRBERR.1"));
  EXPECT_FALSE(files_.IsLink("C:\\BBS\\CHAT\\NTRBNODE.DTA"));
  EXPECT_FALSE(files_.IsLink("C:\\BBS\\CHAT"));
  std::string bytes;
  EXPECT_EQ(files_.ReadAll("C:\\BBS\\NTRBLOG.1", &bytes), dos::kOk);
  EXPECT_EQ(bytes, "keep");
}

// Whether another open file description sees a conflicting lock on the byte.
bool LockedElsewhere(const fs::path& path, off_t byte) {
  const int fd = open(path.c_str(), O_RDWR);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = byte;
  probe.l_len = 1;
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  close(fd);
  return probe.l_type != F_UNLCK;
}

TEST_F(PosixFileSystemTest, LockExcludesAnotherOpenOfTheSameFile) {
  const fs::path path = root_ / "Bbs/Chat/NtrbNode.Dta";
  std::unique_ptr<RandomFile> holder;
  std::unique_ptr<RandomFile> other;
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &holder), dos::kOk);
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &other), dos::kOk);
  ASSERT_EQ(holder->Lock(0, 4), dos::kOk);
  EXPECT_TRUE(LockedElsewhere(path, 2));
  EXPECT_FALSE(LockedElsewhere(path, 4));
  // Closing another descriptor of the file would drop a classic fcntl lock.
  other.reset();
  EXPECT_TRUE(LockedElsewhere(path, 2));

  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &other), dos::kOk);
  std::thread waiter([&] { EXPECT_EQ(other->Lock(0, 4), dos::kOk); });
  ASSERT_EQ(holder->Unlock(0, 4), dos::kOk);
  waiter.join();
  EXPECT_TRUE(LockedElsewhere(path, 2));
  holder.reset();
  other.reset();
  EXPECT_FALSE(LockedElsewhere(path, 2));
}

TEST_F(PosixFileSystemTest, TryLockAndTheTestSeeOnlyOtherOpensLocks) {
  std::unique_ptr<RandomFile> holder;
  std::unique_ptr<RandomFile> other;
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &holder), dos::kOk);
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &other), dos::kOk);
  ASSERT_EQ(holder->TryLock(256, 256), dos::kOk);
  bool locked = true;
  ASSERT_EQ(holder->LockedElsewhere(256, 256, &locked), dos::kOk);
  EXPECT_FALSE(locked);
  ASSERT_EQ(other->LockedElsewhere(300, 1, &locked), dos::kOk);
  EXPECT_TRUE(locked);
  ASSERT_EQ(other->LockedElsewhere(0, 256, &locked), dos::kOk);
  EXPECT_FALSE(locked);
  EXPECT_EQ(other->TryLock(0, 512), dos::kLockViolation);
  EXPECT_EQ(other->TryLock(512, 256), dos::kOk);
  holder.reset();
  EXPECT_EQ(other->TryLock(256, 256), dos::kOk);
}

TEST_F(PosixFileSystemTest, TemporariesOfCreatorsThatDiedAreRemoved) {
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) {
    _exit(0);
  }
  waitpid(dead, nullptr, 0);
  const fs::path dir = root_ / "Bbs/Chat";
  const std::string old_dead = "NtrbNode.Dta.new-" + std::to_string(dead) + "-1";
  const std::string new_dead = "NtrbNode.Dta.new-" + std::to_string(dead) + "-2";
  const std::string living = "NtrbNode.Dta.new-" + std::to_string(getpid()) + "-3";
  const std::string other = "NtrbMsgs.Dta.new-" + std::to_string(dead) + "-4";
  const std::string odd = "NtrbNode.Dta.new-x" + std::to_string(dead) + "-5";
  for (const std::string& name : {old_dead, new_dead, living, other, odd}) {
    std::ofstream(dir / name) << "part";
    if (name != new_dead) {
      fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  files_.RemoveAbandonedTemporaries("C:\\BBS\\CHAT\\NTRBNODE.DTA");
  EXPECT_FALSE(fs::exists(dir / old_dead));
  for (const std::string& name : {new_dead, living, other, odd}) {
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  // The next file of the same directory is swept from the same listing.
  Write("Bbs/Chat/NtrbMsgs.Dta", "ring");
  files_.RemoveAbandonedTemporaries("C:\\BBS\\CHAT\\NTRBMSGS.DTA");
  EXPECT_FALSE(fs::exists(dir / other));
  EXPECT_TRUE(fs::exists(dir / living));
}

TEST_F(PosixFileSystemTest, LockHoldersNameTheProcessesOfOtherOpenFiles) {
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<RandomFile> file;
    char byte = 0;
    if (files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &file) == dos::kOk &&
        file->TryLock(512, 256) == dos::kOk) {
      byte = 1;
    }
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 1);
  std::unique_ptr<RandomFile> file;
  std::unique_ptr<RandomFile> other_file;
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBNODE.DTA", false, &file), dos::kOk);
  ASSERT_EQ(files_.OpenShared("C:\\BBS\\NEW.DAT", true, &other_file), dos::kOk);
  ASSERT_EQ(other_file->TryLock(512, 256), dos::kOk);  // another file: not listed
  std::vector<RandomFile::LockHolder> holders;
  ASSERT_EQ(file->LockHolders(&holders), dos::kOk);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].offset, 512u);
  EXPECT_EQ(holders[0].length, 256u);
  EXPECT_EQ(holders[0].pid, child);
  (void)!write(done[1], &byte, 1);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(file->LockHolders(&holders), dos::kOk);
  EXPECT_TRUE(holders.empty());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) {
    close(fd);
  }
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

TEST_F(PosixFileSystemTest, TemporaryIsPublishedWholeAndNeverOverAnExistingFile) {
  std::string first_name;
  std::string second_name;
  std::unique_ptr<RandomFile> first;
  std::unique_ptr<RandomFile> second;
  ASSERT_EQ(
      files_.CreateTemporary("C:\\BBS\\CHAT\\NTRBMSGS.DTA", FileMode::kShared, &first_name, &first),
      dos::kOk);
  ASSERT_EQ(files_.CreateTemporary("C:\\BBS\\CHAT\\NTRBMSGS.DTA", FileMode::kShared, &second_name,
                                   &second),
            dos::kOk);
  EXPECT_NE(first_name, second_name);
  EXPECT_FALSE(files_.IsPresent("C:\\BBS\\CHAT\\NTRBMSGS.DTA"));
  ASSERT_EQ(first->WriteAt(0, "first", 5), dos::kOk);
  ASSERT_EQ(second->WriteAt(0, "second", 6), dos::kOk);
  first.reset();
  second.reset();
  EXPECT_EQ(files_.PublishTemporary(first_name, "C:\\BBS\\CHAT\\NTRBMSGS.DTA"), dos::kOk);
  EXPECT_EQ(files_.PublishTemporary(second_name, "C:\\BBS\\CHAT\\NTRBMSGS.DTA"), dos::kFileExists);
  EXPECT_EQ(Read("Bbs/Chat/NTRBMSGS.DTA"), "first");
  // Neither temporary is left behind.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "Bbs" / "Chat")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // NtrbNode.Dta and NTRBMSGS.DTA
  EXPECT_EQ(files_.Remove("C:\\BBS\\CHAT\\NTRBMSGS.DTA"), dos::kOk);
  EXPECT_EQ(files_.Remove("C:\\BBS\\CHAT\\NTRBMSGS.DTA"), dos::kFileNotFound);
}

TEST_F(PosixFileSystemTest, NewFilesAreNeverWorldWritableAndProfilesNotWorldReadable) {
  struct Case {
    mode_t umask_bits;
    mode_t shared;
    mode_t private_mode;
  };
  const Case cases[] = {{022, 0644, 0640}, {0, 0664, 0660}, {077, 0600, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask_bits);
    const mode_t before = umask(c.umask_bits);
    std::unique_ptr<RandomFile> file;
    std::unique_ptr<AppendFile> log;
    std::string temp;
    ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\NTRBUSER.DTA", true, &file, FileMode::kPrivate),
              dos::kOk);
    ASSERT_EQ(files_.OpenShared("C:\\BBS\\CHAT\\OTHER.DTA", true, &file), dos::kOk);
    ASSERT_EQ(files_.OpenAppend("C:\\BBS\\CHAT\\NTRBLOG.1", &log), dos::kOk);
    ASSERT_EQ(
        files_.CreateTemporary("C:\\BBS\\CHAT\\NTRBSTRM.DTA", FileMode::kShared, &temp, &file),
        dos::kOk);
    ASSERT_EQ(files_.PublishTemporary(temp, "C:\\BBS\\CHAT\\NTRBSTRM.DTA"), dos::kOk);
    umask(before);
    auto mode = [&](const char* name) {
      return fs::status(root_ / "Bbs" / "Chat" / name).permissions();
    };
    EXPECT_EQ(mode("NTRBUSER.DTA"), static_cast<fs::perms>(c.private_mode));
    EXPECT_EQ(mode("OTHER.DTA"), static_cast<fs::perms>(c.shared));
    EXPECT_EQ(mode("NTRBLOG.1"), static_cast<fs::perms>(c.shared));
    EXPECT_EQ(mode("NTRBSTRM.DTA"), static_cast<fs::perms>(c.shared));
    for (const char* name : {"NTRBUSER.DTA", "OTHER.DTA", "NTRBLOG.1", "NTRBSTRM.DTA"}) {
      fs::remove(root_ / "Bbs" / "Chat" / name);
    }
  }
}

TEST_F(PosixFileSystemTest, FifosAndDevicesAreNoRegularFilesAndAreNotWaitedOn) {
  ASSERT_EQ(mkfifo((root_ / "Bbs" / "WELCOME.BBS").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "Bbs" / "HELLO.BBS");
  fs::create_directories(root_ / "Bbs" / "PREUSERS.BBS");
  EXPECT_EQ(files_.KindOf("C:\\BBS\\WELCOME.BBS"), FileKind::kOther);
  EXPECT_EQ(files_.KindOf("C:\\BBS\\HELLO.BBS"), FileKind::kOther);
  EXPECT_EQ(files_.KindOf("C:\\BBS\\PREUSERS.BBS"), FileKind::kDirectory);
  EXPECT_EQ(files_.KindOf("C:\\BBS\\CHAT\\NTRBNODE.DTA"), FileKind::kRegular);
  EXPECT_EQ(files_.KindOf("C:\\BBS\\NONE.BBS"), FileKind::kMissing);
  std::string bytes;
  // Opening the FIFO for reading would wait for a writer for ever.
  EXPECT_EQ(files_.ReadAll("C:\\BBS\\WELCOME.BBS", &bytes), dos::kAccessDenied);
  EXPECT_EQ(files_.ReadAll("C:\\BBS\\HELLO.BBS", &bytes), dos::kAccessDenied);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace nb

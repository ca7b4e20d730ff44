#include "platform/console/console_spies.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/spy_frame.h"
#include "platform/posix/event_waiter.h"
#include "util/temp_dir_testing.h"

namespace nb {
namespace {

namespace fs = std::filesystem;

class ConsoleSpiesTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (dir_ / "NTRBSPY.2").string(); }

  std::unique_ptr<ConsoleSpies> Listen(std::string* why) {
    return ConsoleSpies::Listen(path_, "", waiter_, why, Clock());
  }
  // The keys' pace goes by now_.
  std::function<std::int64_t()> Clock() {
    return [this] { return now_; };
  }
  int Connect() {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  // The next packet on fd, waiting at most a second.
  static std::string Receive(int fd) {
    struct timeval limit = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string bytes(kSpyFrameBytes + 1, '\0');
    const ssize_t got = recv(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }

  test::TempDir dir_{"nbspies"};
  std::string path_;
  EventWaiter waiter_;
  std::int64_t now_ = 0;
};

TEST_F(ConsoleSpiesTest, ASpySeesEachChangeOnceAndItsKeysComeThroughWhole) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  struct stat socket_file;
  ASSERT_EQ(stat(path_.c_str(), &socket_file), 0);
  EXPECT_TRUE(S_ISSOCK(socket_file.st_mode));
  EXPECT_EQ(socket_file.st_mode & 0777, 0660u);

  Screen screen;
  screen.Write("hello");
  const int spy = Connect();
  spies->Service();
  ASSERT_EQ(spies->attached(), 1u);
  spies->Publish(screen);
  Screen copy;
  int bells = -1;
  const std::string frame = Receive(spy);
  ASSERT_TRUE(ApplySpyFrame(
      std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), &copy, &bells));
  EXPECT_EQ(copy.RowText(1).substr(0, 5), "hello");
  EXPECT_EQ(copy.cursor_column(), 6);
  // Nothing new, nothing sent.
  spies->Publish(screen);
  struct timeval none = {0, 100000};
  setsockopt(spy, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  char byte;
  EXPECT_LT(recv(spy, &byte, 1, 0), 0);

  // A plain key, an extended key (F2), and an extended key cut short.
  const std::uint8_t keys[] = {'x', 0, 0x3C};
  ASSERT_EQ(send(spy, keys, sizeof keys, 0), 3);
  const std::uint8_t cut[] = {'y', 0};
  ASSERT_EQ(send(spy, cut, sizeof cut, 0), 2);
  spies->Service();
  std::string got;
  while (spies->KeyWaiting()) {
    got += static_cast<char>(spies->ReadKey());
  }
  EXPECT_EQ(got, std::string("x\0\x3Cy", 4));

  close(spy);
  spies->Service();
  EXPECT_EQ(spies->attached(), 0u);
  const std::vector<std::string> notes = spies->TakeNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "Spy attached: user " + std::to_string(geteuid()) + ".");
  EXPECT_EQ(notes[1], "Spy detached.");
  spies.reset();
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ConsoleSpiesTest, ASocketLeftBehindIsReplacedAndAnythingElseStays) {
  std::string why;
  {
    auto first = Listen(&why);
    ASSERT_NE(first, nullptr) << why;
    // A door that died leaves its socket.
    ASSERT_EQ(link(path_.c_str(), (dir_ / "kept").c_str()), 0);
  }
  fs::rename(dir_ / "kept", path_);
  auto second = Listen(&why);
  EXPECT_NE(second, nullptr) << why;
  second.reset();

  std::ofstream(path_) << "the sysop's own file";
  EXPECT_EQ(Listen(&why), nullptr);
  EXPECT_NE(why.find("is no socket"), std::string::npos) << why;
  path_ = (dir_ / std::string(120, 'n')).string();
  EXPECT_EQ(Listen(&why), nullptr);
  EXPECT_NE(why.find("too long"), std::string::npos) << why;
  EXPECT_EQ(
      ConsoleSpies::Listen((dir_ / "x").string(), "no-such-group-here", waiter_, &why, Clock()),
      nullptr);
  // A group by number, or by its name in /etc/group.
  const std::string own = std::to_string(getegid());
  EXPECT_NE(ConsoleSpies::Listen((dir_ / "y").string(), own, waiter_, &why, Clock()), nullptr)
      << why;
  EXPECT_NE(why.find("NBSPYGROUP"), std::string::npos) << why;
}

// A spy is let in by the credentials it connected with: a process that
// gains the group afterwards (a set-group-ID program it runs) is not let
// in for it, and one that drops the group after connecting still is. The
// test takes another user's credentials for the connect, so it needs root.
TEST_F(ConsoleSpiesTest, ASpysGroupIsTheOneItConnectedWith) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "connecting as another user needs root";
  }
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kSysops = 4242;
  std::vector<gid_t> own(static_cast<std::size_t>(getgroups(0, nullptr)));
  ASSERT_EQ(getgroups(static_cast<int>(own.size()), own.data()), static_cast<int>(own.size()));
  std::string why;
  auto spies = ConsoleSpies::Listen(path_, std::to_string(kSysops), waiter_, &why, Clock());
  ASSERT_NE(spies, nullptr) << why;
  // The sysop opened the socket to everybody: the group check alone decides.
  ASSERT_EQ(chmod(dir_.string().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  const struct {
    gid_t group;                 // the effective group at the connect
    std::vector<gid_t> further;  // the further groups at the connect
    std::vector<gid_t> later;    // this process's further groups at the accept
    bool admitted;
  } cases[] = {
      {kNobody, {}, {kSysops}, false},
      {kNobody, {kSysops}, {}, true},
      {kSysops, {}, {}, true},
      {kNobody, {1, 2, 3}, {kSysops}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.admitted ? "admitted" : "refused");
    ASSERT_EQ(setgroups(c.further.size(), c.further.data()), 0);
    ASSERT_EQ(setegid(c.group), 0);
    ASSERT_EQ(seteuid(kNobody), 0);
    const int spy = Connect();
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
    ASSERT_EQ(setgroups(c.later.size(), c.later.data()), 0);
    spies->Service();
    ASSERT_EQ(setgroups(own.size(), own.data()), 0);
    EXPECT_EQ(spies->attached(), c.admitted ? 1u : 0u);
    const std::vector<std::string> notes = spies->TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], c.admitted ? "Spy attached: user 65534."
                                   : "Spy refused: user 65534 is not in the sysop's group.");
    close(spy);
    spies->Service();
    (void)spies->TakeNotes();
  }
}

TEST_F(ConsoleSpiesTest, MoreSpiesThanItTakesAreTurnedAway) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  std::vector<int> fds;
  for (int i = 0; i < ConsoleSpies::kMostSpies + 1; ++i) {
    fds.push_back(Connect());
    spies->Service();
  }
  EXPECT_EQ(spies->attached(), static_cast<std::size_t>(ConsoleSpies::kMostSpies));
  // The last one finds its connection closed without a frame.
  EXPECT_EQ(Receive(fds.back()), "");
  for (const int fd : fds) {
    close(fd);
  }
}

// Spies that went free their places for those who come in the same
// moment, even one whose keys still wait behind its pace.
TEST_F(ConsoleSpiesTest, ASpyThatWentFreesItsPlaceAtOnce) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  std::vector<int> fds;
  for (int i = 0; i < ConsoleSpies::kMostSpies; ++i) {
    fds.push_back(Connect());
  }
  spies->Service();
  ASSERT_EQ(spies->attached(), static_cast<std::size_t>(ConsoleSpies::kMostSpies));
  const std::uint8_t keys[] = {'a', 'b', 'c', 'd'};
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(send(fds[0], keys, sizeof keys, 0), 4);
  }
  spies->Service();
  (void)spies->TakeNotes();
  for (int& fd : fds) {
    close(fd);
    fd = Connect();
  }
  spies->Service();
  EXPECT_EQ(spies->attached(), static_cast<std::size_t>(ConsoleSpies::kMostSpies));
  const std::vector<std::string> notes = spies->TakeNotes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "Spy detached."), ConsoleSpies::kMostSpies);
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                          [](const std::string& note) { return note.starts_with("Spy refused"); }),
            0);
  for (const int fd : fds) {
    close(fd);
  }
}

TEST_F(ConsoleSpiesTest, AFloodingSpysKeysComeAtAKeyboardsPace) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  const int spy = Connect();
  spies->Service();
  ASSERT_EQ(spies->attached(), 1u);
  // The spy keeps its socket full of one-key packets for a second, while
  // the session reads every key as soon as it is there.
  const auto flood = [&] {
    const std::uint8_t key = 'k';
    while (send(spy, &key, 1, MSG_DONTWAIT) == 1) {
    }
  };
  std::size_t taken = 0;
  const auto take = [&] {
    flood();
    spies->ReadKeys();
    for (; spies->KeyWaiting(); spies->ReadKey()) {
      ++taken;
    }
  };
  for (now_ = 0; now_ < 1000; now_ += 5) {
    take();
  }
  const std::size_t pace = ConsoleSpies::kKeysPerSecond;
  EXPECT_GE(taken, pace);
  EXPECT_LE(taken, pace + 16 + 1);
  // Held to its pace, the spy is not watched until the next key is due.
  take();
  const int paced_ms = spies->PrepareWait();
  EXPECT_GT(paced_ms, 0);
  EXPECT_LE(paced_ms, 1000 / static_cast<int>(pace) + 1);
  now_ += paced_ms;
  EXPECT_EQ(spies->PrepareWait(), -1);
  spies->ReadKeys();
  EXPECT_TRUE(spies->KeyWaiting());
  close(spy);
}

// The spy tool of another release reads these bytes: they are pinned as
// spy_frame.h draws them, not through the names the code uses.
TEST(SpyFrameTest, TheHeaderAndCellsLieAsDrawn) {
  Screen screen;
  screen.MoveTo(1, 2);
  screen.Write("AB");
  screen.Put(7);
  const SpyFrame frame = EncodeSpyFrame(screen);
  const std::vector<std::uint8_t> header = {'N', 'B', 'S', 'P', 1, 80, 25, 3, 2, 1};
  EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + header.size()), header);
  const std::size_t row2 = 10 + 2 * 80;
  EXPECT_EQ(frame[row2], 'A');
  EXPECT_EQ(frame[row2 + 1], screen.RowCells(2)[0].attr);
  EXPECT_EQ(frame[row2 + 2], 'B');
}

TEST(SpyFrameTest, AFrameOfAnotherKindOrSizeIsNotDrawn) {
  Screen screen;
  screen.Write("abc");
  SpyFrame frame = EncodeSpyFrame(screen);
  Screen copy;
  int bells = -1;
  EXPECT_FALSE(ApplySpyFrame(std::span(frame.data(), frame.size() - 1), &copy, &bells));
  frame[spy_field::kVersion] = 2;  // a later version
  EXPECT_FALSE(ApplySpyFrame(frame, &copy, &bells));
  EXPECT_EQ(copy.RowText(1).substr(0, 3), "   ");
  // Bells rung after the first frame ring on the copy.
  frame = EncodeSpyFrame(screen);
  ASSERT_TRUE(ApplySpyFrame(frame, &copy, &bells));
  screen.Put(7);
  screen.Put(7);
  ASSERT_TRUE(ApplySpyFrame(EncodeSpyFrame(screen), &copy, &bells));
  EXPECT_EQ(copy.bells(), 2);
}

}  // namespace
}  // namespace nb

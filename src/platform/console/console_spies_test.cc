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

std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
  return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The packet that brings a spy holding `held` up to the screen.
std::vector<std::uint8_t> Changes(const Screen& screen, const SpyHeld& held) {
  SpyFrame packet;
  const std::size_t size = EncodeSpyChanges(screen, held, &packet);
  return std::vector<std::uint8_t>(packet.begin(), packet.begin() + size);
}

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
  // The next packet on fd, waiting at most a second (or `limit`).
  static std::string Receive(int fd, struct timeval limit = {1, 0}) {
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

// A spy that says it reads change packets gets the first screen whole
// and only what changed after; one that never says so, as spies of an
// earlier release do not, gets whole frames only. The saying types no key.
TEST_F(ConsoleSpiesTest, ChangesGoOnlyToASpyThatAskedForThem) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  Screen screen;
  screen.Write("first");
  const int earlier = Connect();
  const int today = Connect();
  ASSERT_EQ(send(today, kSpyTakesChanges.data(), kSpyTakesChanges.size(), 0), 1);
  spies->Service();
  ASSERT_EQ(spies->attached(), 2u);
  EXPECT_FALSE(spies->KeyWaiting());
  spies->Publish(screen);
  Screen earlier_copy;
  Screen today_copy;
  int earlier_bells = -1;
  int today_bells = -1;
  for (const std::string text : {"first", "second line", "third"}) {
    if (text != "first") {
      spies->Service();  // as the wait ends for what a spy sent
      screen.NewLine();
      screen.Write(text);
      spies->Publish(screen);
    }
    const std::string whole = Receive(earlier);
    ASSERT_EQ(whole.size(), kSpyFrameBytes) << text;
    EXPECT_EQ(whole.substr(0, 4), "NBSP");
    const std::string changes = Receive(today);
    EXPECT_EQ(changes.substr(0, 4), text == "first" ? "NBSP" : "NBSC") << text;
    if (text != "first") {
      EXPECT_LT(changes.size(), 40u) << text;
    }
    ASSERT_TRUE(ApplySpyFrame(AsBytes(whole), &earlier_copy, &earlier_bells));
    ASSERT_TRUE(ApplySpyFrame(AsBytes(changes), &today_copy, &today_bells));
    for (int row = 1; row <= Screen::kRows; ++row) {
      EXPECT_EQ(today_copy.RowText(row), screen.RowText(row)) << text << ", row " << row;
      EXPECT_EQ(earlier_copy.RowText(row), screen.RowText(row)) << text << ", row " << row;
    }
    EXPECT_EQ(today_copy.cursor_column(), screen.cursor_column());
  }
  close(earlier);
  close(today);
}

// The look at the keyboard between waits asks no spy read to its end:
// what such a spy sends next ends the wait, whose Service reads it.
TEST_F(ConsoleSpiesTest, ASpyReadToItsEndIsReadAgainOnlyAfterAWait) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  const int spy = Connect();
  spies->Service();
  ASSERT_EQ(spies->attached(), 1u);
  spies->ReadKeys();  // read to its end
  const std::uint8_t key = 'k';
  ASSERT_EQ(send(spy, &key, 1, 0), 1);
  spies->ReadKeys();
  EXPECT_FALSE(spies->KeyWaiting());
  spies->Service();
  ASSERT_TRUE(spies->KeyWaiting());
  EXPECT_EQ(spies->ReadKey(), 'k');
  close(spy);
}

// A spy that stops reading misses packets while its socket is full, and
// then gets what changed up to the screen as it stands: nothing in between
// is owed, nothing is lost.
TEST_F(ConsoleSpiesTest, ASlowSpyCatchesUpWithTheNewestScreen) {
  std::string why;
  auto spies = Listen(&why);
  ASSERT_NE(spies, nullptr) << why;
  const int spy = Connect();
  ASSERT_EQ(send(spy, kSpyTakesChanges.data(), kSpyTakesChanges.size(), 0), 1);
  spies->Service();
  Screen screen;
  screen.SetWindow(1, 23);
  for (int line = 0; line < 3000; ++line) {
    screen.Write("line " + std::to_string(line) + std::string(line % 70, '*'));
    screen.NewLine();
    spies->Publish(screen);
  }
  ASSERT_EQ(spies->attached(), 1u);
  Screen copy;
  int bells = -1;
  std::string packet;
  struct timeval brief = {0, 100000};
  int packets = 0;
  while (!(packet = Receive(spy, brief)).empty()) {
    ASSERT_TRUE(ApplySpyFrame(AsBytes(packet), &copy, &bells));
    ++packets;
  }
  EXPECT_LT(packets, 3000);  // some were never sent
  screen.Write("the newest");
  spies->Publish(screen);
  ASSERT_TRUE(ApplySpyFrame(AsBytes(Receive(spy)), &copy, &bells));
  for (int row = 1; row <= Screen::kRows; ++row) {
    EXPECT_EQ(copy.RowText(row), screen.RowText(row)) << "row " << row;
  }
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

// A change packet's bytes, pinned as spy_frame.h draws them: a spy of a
// later release reads them too.
TEST(SpyFrameTest, AChangePacketLiesAsDrawn) {
  Screen screen;
  SpyHeld held;
  held.Take(screen);
  screen.MoveTo(3, 2);
  screen.SetAttribute(0x1E);
  screen.Write("AB");
  const std::vector<std::uint8_t> packet = Changes(screen, held);
  const std::vector<std::uint8_t> expected = {'N', 'B', 'S', 'C', 1, 80,  25,   5,   2,
                                              0,   2,   2,   3,   2, 'A', 0x1E, 'B', 0x1E};
  EXPECT_EQ(packet, expected);
  // A scroll of the window moves the rows the spy holds: a row copied is
  // its row, 1, and the row it came from.
  held.Take(screen);
  screen.SetWindow(1, 3);
  screen.MoveTo(1, 3);
  screen.NewLine();
  const std::vector<std::uint8_t> scrolled = Changes(screen, held);
  const std::vector<std::uint8_t> moved = {'N', 'B', 'S', 'C', 1, 80, 25, 1, 3,
                                           0,   1,   1,   2,   2, 1,  1,  3};
  // Row 1 takes row 2, and row 2, blank now, takes a blank row (row 1's
  // old self).
  EXPECT_EQ(std::vector<std::uint8_t>(scrolled.begin(), scrolled.begin() + 13),
            std::vector<std::uint8_t>(moved.begin(), moved.begin() + 13));
}

// Random writes, scrolls and clears, sent as changes to a copy after each
// or, as to a spy whose socket was full meanwhile, after several: every
// cell and the cursor agree after each packet, and the packets stay short.
TEST(SpyFrameTest, ChangesBringACopyUpToTheScreenCellByCell) {
  for (const int steps_a_packet : {1, 5}) {
    Screen screen;
    Screen copy;
    int bells = -1;
    SpyHeld held;
    held.Take(screen);
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
      seed = seed * 1103515245 + 12345;
      return (seed >> 8) % below;
    };
    std::size_t bytes = 0;
    int packets = 0;
    for (int step = 0; step < 2000; ++step) {
      switch (next(6)) {
        case 0:
          screen.SetWindow(1 + static_cast<int>(next(5)), 20 + static_cast<int>(next(6)));
          break;
        case 1:
          screen.MoveTo(1 + static_cast<int>(next(80)), 1 + static_cast<int>(next(25)));
          break;
        case 2:
          screen.SetAttribute(static_cast<std::uint8_t>(next(256)));
          break;
        case 3:
          screen.Write(std::string(next(100), static_cast<char>('a' + next(26))));
          break;
        case 4:
          screen.NewLine();
          if (next(20) == 0) {
            screen.Put(7);
          }
          break;
        default:
          if (next(10) == 0) {
            screen.ClearWindow();
          } else {
            screen.ClearToEndOfLine();
          }
      }
      if (step % steps_a_packet != 0) {
        continue;
      }
      const std::vector<std::uint8_t> packet = Changes(screen, held);
      ASSERT_LE(packet.size(), kSpyFrameBytes);
      bytes += packet.size();
      ++packets;
      ASSERT_TRUE(ApplySpyFrame(packet, &copy, &bells)) << "step " << step;
      held.Take(screen);
      for (int row = 1; row <= Screen::kRows; ++row) {
        for (int column = 1; column <= Screen::kColumns; ++column) {
          ASSERT_EQ(copy.At(column, row), screen.At(column, row))
              << steps_a_packet << " steps a packet, step " << step << ", row " << row
              << ", column " << column;
        }
      }
      ASSERT_EQ(copy.cursor_column(), screen.cursor_column());
      ASSERT_EQ(copy.cursor_row(), screen.cursor_row());
    }
    EXPECT_EQ(copy.bells(), screen.bells());
    EXPECT_LT(bytes / static_cast<std::size_t>(packets), kSpyFrameBytes / 4) << steps_a_packet;
  }
}

// A chat's screen: lines scrolled up the window, the status lines below
// rewritten, now and then another window. Packets go after a random count
// of lines, as to a spy whose socket was full meanwhile, up to more than
// the window holds: each brings the copy up to the screen.
TEST(SpyFrameTest, ChangesFollowTheWindowAcrossScrollsMissed) {
  Screen screen;
  Screen copy;
  int bells = -1;
  SpyHeld held;
  held.Take(screen);
  std::uint32_t seed = 4321;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 8) % below);
  };
  int bottom = 21;
  screen.SetWindow(1, bottom);
  int sent_rows = 0;
  for (int packet = 0; packet < 400; ++packet) {
    const int lines = next(8) == 0 ? next(30) : next(4);
    for (int line = 0; line < lines; ++line) {
      screen.MoveTo(1, bottom);
      screen.SetAttribute(static_cast<std::uint8_t>(1 + next(15)));
      screen.Write("line " + std::to_string(packet) + "." + std::to_string(line) +
                   std::string(static_cast<std::size_t>(next(70)), '-'));
      screen.NewLine();
    }
    if (next(3) == 0) {
      screen.MoveTo(1 + next(40), 23 + next(3));
      screen.Write("status " + std::to_string(packet));
    }
    if (next(40) == 0) {
      bottom = 18 + next(4);
      screen.SetWindow(1 + next(3), bottom);
    }
    const std::vector<std::uint8_t> bytes = Changes(screen, held);
    ASSERT_TRUE(ApplySpyFrame(bytes, &copy, &bells)) << "packet " << packet;
    held.Take(screen);
    for (int row = 1; row <= Screen::kRows; ++row) {
      ASSERT_EQ(copy.RowText(row), screen.RowText(row)) << "packet " << packet << ", row " << row;
      for (int column = 1; column <= Screen::kColumns; ++column) {
        ASSERT_EQ(copy.At(column, row).attr, screen.At(column, row).attr)
            << "packet " << packet << ", row " << row << ", column " << column;
      }
    }
    ASSERT_EQ(copy.cursor_row(), screen.cursor_row());
    sent_rows += bytes.size() == kSpyFrameBytes ? Screen::kRows : 0;
  }
  // Most packets are changes, not whole frames.
  EXPECT_LT(sent_rows, 100 * Screen::kRows);
}

// Row copies take the rows as the spy held them before the packet, in
// whatever order the changes come: a scroll's copies after cells on the
// rows it moves, and a copy from a row that a copy before it replaced.
TEST(SpyFrameTest, RowsAreCopiedAsHeldBeforeThePacket) {
  const std::vector<std::uint8_t> header = {'N', 'B', 'S', 'C', 1, 80, 25, 1, 1, 0};
  struct Case {
    std::vector<std::uint8_t> changes;
    std::vector<std::string> rows;  // rows 1 to 4 after
  };
  const std::vector<Case> cases = {
      {{1, 1, 2, 2, 1, 3, 3, 1, 4}, {"b", "c", "d", "d"}},             // a scroll
      {{3, 2, 1, 1, 'x', 7, 1, 1, 2, 2, 1, 3}, {"b", "c", "x", "d"}},  // cells first
      {{2, 1, 3, 1, 1, 2, 3, 1, 4}, {"b", "c", "d", "d"}},             // copied down the rows
      {{2, 1, 1, 3, 1, 2, 1, 1, 3}, {"c", "a", "b", "d"}},             // turned about
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> packet = header;
    packet.insert(packet.end(), c.changes.begin(), c.changes.end());
    Screen copy;
    for (const char* row : {"a", "b", "c", "d"}) {
      copy.Write(row);
      copy.NewLine();
    }
    int bells = 0;
    ASSERT_TRUE(ApplySpyFrame(packet, &copy, &bells)) << testing::PrintToString(c.changes);
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(copy.RowText(row).substr(0, 1), c.rows[static_cast<std::size_t>(row - 1)])
          << testing::PrintToString(c.changes) << ", row " << row;
    }
  }
}

// Change packets come from outside the process: one that does not read
// to its end as drawn changes nothing.
TEST(SpyFrameTest, ABrokenChangePacketIsNotDrawn) {
  const std::vector<std::uint8_t> header = {'N', 'B', 'S', 'C', 1, 80, 25, 1, 1, 0};
  const std::vector<std::vector<std::uint8_t>> changes = {
      {1},                            // a row and no kind
      {1, 1},                         // a copy without its source
      {0, 1, 2},                      // row 0
      {26, 1, 2},                     // row 26
      {1, 1, 26},                     // from row 26
      {1, 9, 1},                      // no such kind
      {1, 2, 1},                      // cells without their count
      {1, 2, 0, 1, 'x', 7},           // column 0
      {1, 2, 80, 2, 'x', 7, 'y', 7},  // past column 80
      {1, 2, 1, 0},                   // no cells
      {1, 2, 1, 2, 'x', 7, 'y'},      // a cell cut short
      {1, 2, 1, 1, 'x', 7, 5},        // a stray byte after
  };
  for (const std::vector<std::uint8_t>& change : changes) {
    std::vector<std::uint8_t> packet = header;
    packet.insert(packet.end(), change.begin(), change.end());
    Screen copy;
    copy.Write("kept");
    int bells = 0;
    EXPECT_FALSE(ApplySpyFrame(packet, &copy, &bells)) << testing::PrintToString(change);
    EXPECT_EQ(copy.RowText(1).substr(0, 4), "kept");
    EXPECT_EQ(copy.cursor_column(), 5);
  }
  std::vector<std::uint8_t> huge = header;
  huge.resize(kSpyFrameBytes + 3, 1);
  Screen copy;
  int bells = 0;
  EXPECT_FALSE(ApplySpyFrame(huge, &copy, &bells));
}

}  // namespace
}  // namespace nb

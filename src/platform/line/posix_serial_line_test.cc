// The caller's line on real descriptors: a pty pair stands for a serial
// terminal, a socket pair for a BBS's socket.
#include "platform/line/posix_serial_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace nb {
namespace {

// The fields of a terminal's settings that stty -a shows.
std::string SettingsText(const termios& t) {
  return std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " +
         std::to_string(t.c_cflag) + " " + std::to_string(t.c_lflag) + " " +
         std::to_string(cfgetispeed(&t)) + " " + std::to_string(cfgetospeed(&t)) + " " +
         std::string(reinterpret_cast<const char*>(t.c_cc), NCCS);
}

class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  termios Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(PtyLine, TheTerminalIsLeftAsItWasFound) {
  // As a BBS may leave it: 57600, canonical with echo, modem control on.
  termios found = Settings();
  cfsetispeed(&found, B57600);
  cfsetospeed(&found, B57600);
  found.c_cflag &= ~CLOCAL;
  found.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found), 0);
  found = Settings();
  const int flags = fcntl(slave_, F_GETFL);
  for (const std::string& connection : {path_, "fd:" + std::to_string(slave_)}) {
    std::string why;
    auto line = PosixSerialLine::Open(connection, 9600, &why);
    ASSERT_NE(line, nullptr) << why;
    line->SetLineParameters(2400, 2, 7, 1);
    EXPECT_NE(SettingsText(Settings()), SettingsText(found));
    line.reset();
    EXPECT_EQ(SettingsText(Settings()), SettingsText(found)) << connection;
    EXPECT_EQ(fcntl(slave_, F_GETFL), flags) << connection;
  }
}

TEST_F(PtyLine, ACallerWhoStopsReadingKeepsTheCarrier) {
  std::string why;
  auto line = PosixSerialLine::Open(path_, 0, &why);
  ASSERT_NE(line, nullptr) << why;
  // Nobody reads the far side: the kernel's queue fills. (Asked again, a
  // pty may show a little room: it moves what it holds on in the
  // background, a moment after it was full.)
  std::size_t written = 0;
  bool ready = true;
  while ((ready = line->ReadyToSend()) && written < (1u << 20)) {
    line->Write('x');
    ++written;
  }
  ASSERT_FALSE(ready) << "the pty took " << written << " bytes";
  EXPECT_TRUE(line->WantsRoom());
  EXPECT_TRUE(line->Carrier());
  // The caller reads again: everything arrives, the held bytes last, sent
  // as the door's waits send them.
  std::size_t read_back = 0;
  char buffer[4096];
  for (int round = 0; round < 1000 && read_back < written; ++round) {
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      read_back += static_cast<std::size_t>(got);
    }
    line->Flush();
  }
  EXPECT_EQ(read_back, written);
  EXPECT_TRUE(line->ReadyToSend());
  EXPECT_FALSE(line->WantsRoom());
}

TEST(SocketLine, TelnetIsSpokenOnSocketsUnlessTurnedOffAndAnywhereWhenTurnedOn) {
  const std::string offer("\xff\xfb\x01\xff\xfb\x03", 6);
  struct Case {
    bool socket;
    TelnetUse use;
    bool telnet;
  };
  const Case cases[] = {{true, TelnetUse::kOnSockets, true},
                        {true, TelnetUse::kNever, false},
                        {false, TelnetUse::kOnSockets, false},
                        {false, TelnetUse::kAlways, true}};
  for (const Case& c : cases) {
    int pair[2];
    if (c.socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    } else {
      ASSERT_EQ(pipe(pair), 0);  // not a socket: a pipe stands for a terminal here
    }
    const int door_end = c.socket ? pair[0] : pair[1];
    const int far_end = c.socket ? pair[1] : pair[0];
    std::string why;
    auto line = PosixSerialLine::Open("fd:" + std::to_string(door_end), 9600, &why, c.use);
    ASSERT_NE(line, nullptr) << why;
    line->Write(0xFF);
    line->Flush();
    char buffer[64];
    const ssize_t got = read(far_end, buffer, sizeof buffer);
    const std::string heard(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(heard, c.telnet ? offer + "\xff\xff" : "\xff") << c.socket;
    line.reset();
    close(pair[0]);
    close(pair[1]);
  }
}

TEST(SocketLine, TheSocketsFlagsAreLeftAsTheyWereFoundAfterTheFarEndCloses) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int flags = fcntl(pair[0], F_GETFL);
  std::string why;
  auto line = PosixSerialLine::Open("fd:" + std::to_string(pair[0]), 9600, &why);
  ASSERT_NE(line, nullptr) << why;
  EXPECT_NE(fcntl(pair[0], F_GETFL), flags);
  close(pair[1]);
  EXPECT_FALSE(line->Carrier());
  line.reset();
  EXPECT_EQ(fcntl(pair[0], F_GETFL), flags);
  close(pair[0]);
}

TEST(TcpLine, AHostAndPortAreTakenInEitherFormAndAnythingElseIsNamed) {
  const struct {
    const char* where;
    const char* host;  // nullptr: refused
    const char* port;
    const char* why;  // part of the reason given
  } cases[] = {
      {"localhost:2323", "localhost", "2323", ""},
      {"127.0.0.1:23", "127.0.0.1", "23", ""},
      {"[::1]:2323", "::1", "2323", ""},
      {"[fe80::1%lo]:23", "fe80::1%lo", "23", ""},
      {"bbs.example:telnet", "bbs.example", "telnet", ""},
      {"[::1]", nullptr, nullptr, "needs HOST:PORT"},
      {"[::1]:", nullptr, nullptr, "needs HOST:PORT"},
      {"[]:23", nullptr, nullptr, "needs HOST:PORT"},
      {"[::1:23", nullptr, nullptr, "no ]"},
      {"[::1]23", nullptr, nullptr, "after a colon"},
      {"[::1]:23:24", nullptr, nullptr, "needs HOST:PORT"},
      {"::1:23", nullptr, nullptr, "in brackets"},
      {"localhost", nullptr, nullptr, "needs HOST:PORT"},
      {":23", nullptr, nullptr, "needs HOST:PORT"},
      {"localhost:", nullptr, nullptr, "needs HOST:PORT"},
      {"localhost:0", nullptr, nullptr, "1 to 65535"},
      {"localhost:65536", nullptr, nullptr, "1 to 65535"},
      {"localhost:99999999999999999999", nullptr, nullptr, "1 to 65535"},
  };
  for (const auto& c : cases) {
    std::string host;
    std::string port;
    std::string why;
    const bool taken = SplitHostAndPort(c.where, &host, &port, &why);
    EXPECT_EQ(taken, c.host != nullptr) << c.where << ": " << why;
    if (taken && c.host != nullptr) {
      EXPECT_EQ(host, c.host) << c.where;
      EXPECT_EQ(port, c.port) << c.where;
    } else if (!taken) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.where << ": " << why;
      EXPECT_NE(why.find(std::string("tcp:") + c.where), std::string::npos) << why;
    }
  }
}

TEST(TcpLine, ConnectsToABracketedIPv6Address) {
  const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string where = "tcp:[::1]:" + std::to_string(ntohs(address.sin6_port));
  std::string why;
  auto line = PosixSerialLine::Open(where, 38400, &why, TelnetUse::kNever);
  ASSERT_NE(line, nullptr) << why;
  const int caller = accept(listener, nullptr, nullptr);
  ASSERT_GE(caller, 0);
  EXPECT_TRUE(line->Carrier());
  close(caller);
  close(listener);
}

// Written a byte at a time, a screenful goes out in a few writes of many
// bytes: a socket takes a few hundred one-byte writes only. A packet
// socket keeps each write apart for the far side to count.
TEST(SocketLine, OutputGoesOutInRunsNotAByteAWrite) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  std::string screen;
  for (int row = 0; row < 25; ++row) {
    screen += "row " + std::to_string(row) + ": " + std::string(70, 'a' + row) + "\r\n";
  }
  std::string why;
  auto line = PosixSerialLine::Open("fd:" + std::to_string(pair[0]), 9600, &why, TelnetUse::kNever);
  ASSERT_NE(line, nullptr) << why;
  for (char ch : screen) {
    line->Write(static_cast<std::uint8_t>(ch));
  }
  line.reset();  // what the line still holds goes out as it closes
  std::string heard;
  int writes = 0;
  char packet[8192];
  for (ssize_t got; (got = recv(pair[1], packet, sizeof packet, MSG_DONTWAIT)) > 0; ++writes) {
    heard.append(packet, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(heard, screen);
  EXPECT_LE(writes, 4) << "for " << screen.size() << " bytes";
  close(pair[0]);
  close(pair[1]);
}

// A node in use tells a caller why only on a connection that is this
// process's caller's alone; a device may be the running door's own line.
TEST(CallerConnection, HandedOverOrMadeByTheDoorIsItsOwnButADeviceIsNot) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"stdio", true},
      {"fd:3", true},
      {"tcp:host:23", true},
      {"/dev/ttyS0", false},
      {"/dev/pts/4", false},
  };
  for (const auto& [connection, own] : cases) {
    EXPECT_EQ(LineIsOwnConnection(connection), own) << connection;
  }
}

}  // namespace
}  // namespace nb

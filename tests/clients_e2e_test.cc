// The door as a Linux BBS runs it, with callers' programs nobody here
// wrote: socat serving it on a TCP port with telnet as the caller, and a
// pty pair made by socat with picocom on its far end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/door_sys_format.h"
#include "harness/caller_terminal.h"
#include "harness/chat_nodes.h"
#include "harness/host_tools.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;

class ClientsE2e : public ChatNodesTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/socat", "/usr/bin/telnet", "/usr/bin/picocom"}) {
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing: scripts/setup.sh installs it";
    }
  }
  // The node's drop files as a BBS writes them for a caller on COM1.
  SessionOptions NodeOnCom1(int node, const std::string& name, const std::string& program,
                            const std::string& rate = "9600") {
    DoorSys door;
    door.node = node;
    door.name = name;
    door.com_port = "COM1:";
    door.lines[nb::door_sys::kLockedRate] = rate;
    tree_.SetUpNode(door, {});
    return tree_.DoorSession(node, program);
  }
  PtySession& Run(int node, SessionOptions options) {
    auto session = std::make_unique<PtySession>(options);
    PtySession& running = *session;
    nodes_[node] = std::move(session);
    return running;
  }
  // socat serving node 1 on a TCP port: one caller, with the socket itself
  // as the door's standard input and output (nofork), as a BBS's telnet
  // server hands it over. Returns the port once socat listens.
  int ServeOnSocket(const std::string& rate = "9600") {
    const int port = FreeTcpPort();
    SessionOptions server = NodeOnCom1(1, "ANN ARBOR", "/usr/bin/socat", rate);
    server.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                   std::string("EXEC:") + NATTERBY_PATH + ",nofork"};
    server.env["NBLINE"] = "stdio";
    server.env["NBCONSOLE"] = "none";
    Run(10, server);
    EXPECT_TRUE(WaitUntil([&] { return SomethingListensOn(port); }));
    return port;
  }
};

// How often the text stands in the bytes.
std::size_t CountIn(std::string_view bytes, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find(text); at != std::string_view::npos;
       at = bytes.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// Every row of a screen that holds the text.
int RowsWith(const PtySession& session, std::string_view text) {
  int rows = 0;
  for (int row = 1; row <= 25; ++row) {
    rows += session.RowText(row).find(text) != std::string::npos ? 1 : 0;
  }
  return rows;
}

TEST_F(ClientsE2e, ThePlainTelnetClientIsInCharacterModeWithOneEcho) {
  Enter(2, kBob);
  const int port = ServeOnSocket();
  SessionOptions client;
  client.program = "/usr/bin/telnet";
  client.args = {"127.0.0.1", std::to_string(port)};
  PtySession& telnet = Run(1, client);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  // Character mode: one key answers the pause, without Enter.
  telnet.Type(" ");
  ASSERT_TRUE(WaitFor(1, kHandleQuestion));
  telnet.Type("1\r");
  ASSERT_TRUE(WaitFor(1, kGenderQuestion));
  // One echo: the answer stands once after the question, not twice.
  EXPECT_TRUE(WaitFor(1, "Which name would you like to use? 1"));
  EXPECT_FALSE(telnet.screen().Contains("use? 11"));
  telnet.Type("\r");
  ASSERT_TRUE(WaitFor(1, kPreferenceQuestion));
  telnet.Type("\r");
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
  telnet.Type("hello in character mode\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: hello in character mode"));
  // A second line: a doubled echo or post of the first would stand before it.
  telnet.Type("and a second\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: and a second"));
  EXPECT_EQ(RowsWith(telnet, "hello in character mode"), 1) << telnet.Describe();
  EXPECT_EQ(RowsWith(Node(2), "hello in character mode"), 1) << Node(2).Describe();
  telnet.Kill(SIGTERM);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
}

// What a terminal sends through telnet for Backspace (DEL), Up, Left, Home
// and F1: DEL mends the line, and the others type nothing (Up once a line
// was sent brings it back to be sent again).
TEST_F(ClientsE2e, TelnetsBackspaceMendsTheLineAndArrowsTypeNothing) {
  Enter(2, kBob);
  const int port = ServeOnSocket();
  SessionOptions client;
  client.program = "/usr/bin/telnet";
  client.args = {"127.0.0.1", std::to_string(port)};
  PtySession& telnet = Run(1, client);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  telnet.Type("\r");
  AnswerFirstVisit(1);
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
  // Junk of the keys would stand before the words, or as a line of its own.
  telnet.Type("\x1b[A\x1b[D\x1b[1~\x1bOP");
  telnet.Type("after the keys\r");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: after the keys"));
  telnet.Type("typo\x7f\x7fo\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: tyo"));
  EXPECT_TRUE(WaitFor(1, "> tyo"));
  telnet.Type("\x1b[A!\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: tyo!"));
  EXPECT_EQ(RowsWith(Node(2), "Ann Arbor: "), 3) << Node(2).Describe();
  EXPECT_EQ(RowsWith(telnet, "[A"), 0) << telnet.Describe();
  telnet.Kill(SIGTERM);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
}

// A scripted caller on a serial line that ends its lines with LF alone,
// then with CR LF: each line goes out once, and no empty line (which lists
// the channel's callers) comes between.
TEST_F(ClientsE2e, LinesEndedByLfAloneOrByCrLfAreOneLineEach) {
  Enter(2, kBob);
  CallerTerminal caller;
  pumps_.push_back([&] { caller.Pump(); });
  Launch(1, "ANN ARBOR", OnCom1(caller.line_path()));
  ASSERT_NO_FATAL_FAILURE(CallerEnters(caller));
  const std::size_t listings = CountIn(caller.received(), "You are in");
  caller.Type("bare\n");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: bare"));
  caller.Type("pair\r\nnext\r\n");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: next"));
  EXPECT_EQ(RowsWith(Node(2), "Ann Arbor: pair"), 1) << Node(2).Describe();
  EXPECT_EQ(CountIn(caller.received(), "You are in"), listings) << caller.screen().Dump();
}

TEST_F(ClientsE2e, AClientsNegotiationNeverReachesTheChat) {
  Enter(2, kBob);
  // A byte 255 on the welcome screen goes out doubled.
  tree_.WriteFile("DATA/WELCOME.BBS", "Marks \xff end\r\n" + tree_.ReadFile("DATA/WELCOME.BBS"));
  const int port = ServeOnSocket();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(port);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string received;
  VtermScreen screen;
  const auto read_some = [&] {
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
      screen.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  };
  pumps_.push_back(read_some);
  const auto send_text = [&](std::string_view bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  };
  // The usual opening burst of a client: WILL TTYPE, NAWS, TSPEED,
  // LINEMODE and NEW-ENVIRON, then the window size and the terminal type.
  send_text(std::string("\xff\xfb\x18\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x22\xff\xfb\x27", 15) +
            std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9) +
            std::string("\xff\xfa\x18\x00"
                        "ANSI\xff\xf0",
                        10));
  ASSERT_TRUE(WaitUntil([&] { return screen.Contains("-- More --"); }));
  // The door offered echo and go-ahead suppression, refused the rest, and
  // sent 255 as IAC IAC.
  EXPECT_THAT(received, HasSubstr("\xff\xfb\x01"));
  EXPECT_THAT(received, HasSubstr("\xff\xfb\x03"));
  EXPECT_THAT(received, HasSubstr("\xff\xfe\x22"));
  EXPECT_THAT(received, HasSubstr("Marks \xff\xff end"));
  // Nothing of the burst answered the pause: a key in it would have ended
  // the pause before the door read an offer sent after the burst, so the
  // offer's refusal comes while the pause still stands.
  send_text("\xff\xfb\x23");  // WILL X-DISPLAY-LOCATION
  ASSERT_TRUE(WaitUntil([&] { return received.find("\xff\xfe\x23") != std::string::npos; }));
  EXPECT_FALSE(screen.Contains(kHandleQuestion));
  EXPECT_TRUE(screen.Contains("-- More --"));
  send_text("\r\n");
  ASSERT_TRUE(WaitUntil([&] { return screen.Contains(kHandleQuestion); }));
  send_text("1\r\n");
  ASSERT_TRUE(WaitUntil([&] { return screen.Contains(kGenderQuestion); }));
  send_text(std::string("\r\0", 2));
  ASSERT_TRUE(WaitUntil([&] { return screen.Contains(kPreferenceQuestion); }));
  send_text("\r\n");
  ASSERT_TRUE(WaitUntil([&] { return screen.Contains("You are in the main channel."); }));
  send_text(std::string("\xff\xfa\x1f\x00\x84\x00\x2b\xff\xf0", 9) + "plain words\r\n");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: plain words"));
  send_text("more words\r\n");
  ASSERT_TRUE(WaitFor(2, "Ann Arbor: more words"));
  for (const char* stray : {"\"", "'", "PANSI", "ANSI"}) {
    EXPECT_FALSE(Node(2).screen().Contains(std::string("Ann Arbor: ") + stray)) << stray;
  }
  EXPECT_EQ(RowsWith(Node(2), "Ann Arbor: plain words"), 1) << Node(2).Describe();
  close(fd);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
}

// A client that compresses what it sends, or sends a subnegotiation
// longer than any buffer, types nothing but what it typed.
TEST_F(ClientsE2e, CompressionAndEndlessSubnegotiationsTypeNothing) {
  Enter(2, kBob);
  const int port = ServeOnSocket("115200");
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(port);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string received;
  VtermScreen screen;
  pumps_.push_back([&] {
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
      screen.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  });
  const auto send_text = [&](std::string_view bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  };
  const auto answer = [&](std::string_view question, std::string_view keys) {
    ASSERT_TRUE(WaitUntil([&] { return screen.Contains(question); })) << question;
    send_text(keys);
  };
  answer("-- More --", "\r\n");
  answer(kHandleQuestion, "1\r\n");
  answer(kGenderQuestion, "\r\n");
  answer(kPreferenceQuestion, "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return screen.Contains("You are in the main channel."); }));

  // WILL COMPRESS and WILL COMPRESS2: both refused.
  send_text(std::string("\xff\xfb\x55\xff\xfb\x56", 6));
  EXPECT_TRUE(WaitUntil([&] {
    return received.find(std::string("\xff\xfe\x55", 3)) != std::string::npos &&
           received.find(std::string("\xff\xfe\x56", 3)) != std::string::npos;
  }));
  // It compresses all the same: the start marker, then 51 bytes of zlib
  // that inflate to "zipped" and Enter 2000 times.
  send_text(std::string("\xff\xfa\x56\xff\xf0", 5) +
            std::string("\x78\xda\xed\xc5\xa1\x01\x00\x00\x04\x00\xb0\x0b\x7c\x49\xd0\x64\xd7"
                        "\x3b\x42\xdd\xca\xb6\x67\x2a\x63\x25\x49\x92\x24\x49\x92\x24\x49\x92"
                        "\x24\x49\x92\x24\x49\x92\x24\x49\x92\x24\x49\xfa\x74\xd5\x78\x4c\x7d",
                        51) +
            "\r\n");
  send_text("after the zip\r\n");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: after the zip"));
  EXPECT_FALSE(Node(2).screen().Contains("zipped")) << Node(2).Describe();

  // A terminal type of 20 kB, past any subnegotiation buffer.
  send_text(std::string("\xff\xfa\x18", 3) + std::string(20'000, 'Q') + std::string("\xff\xf0", 2) +
            "after the long one\r\n");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: after the long one"));
  EXPECT_FALSE(Node(2).screen().Contains("QQQ")) << Node(2).Describe();
  close(fd);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
}

TEST_F(ClientsE2e, TelnetThroughSocatChatsAndHangsUp) {
  Enter(2, kBob);
  const int port = FreeTcpPort();
  SessionOptions server = NodeOnCom1(1, "ANN ARBOR", "/usr/bin/socat");
  server.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                 std::string("EXEC:") + NATTERBY_PATH + ",pty,stderr"};
  server.env["NBLINE"] = "stdio";
  Run(10, server);
  EXPECT_TRUE(WaitUntil([&] { return SomethingListensOn(port); }));
  SessionOptions client;
  client.program = "/usr/bin/telnet";
  client.args = {"127.0.0.1", std::to_string(port)};
  PtySession& telnet = Run(1, client);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  telnet.Type("\r");
  ASSERT_TRUE(WaitFor(1, kBanner));
  // In colour: the banner's first letters bright cyan.
  for (int row = 1; row <= 25; ++row) {
    if (telnet.RowText(row).find(kBanner) == 0) {
      EXPECT_EQ(telnet.PcAttributeAt(row, 1), 0x0B) << telnet.Describe();
    }
  }
  AnswerFirstVisit(1);
  ASSERT_TRUE(WaitFor(1, "You are in the main channel."));
  telnet.Type("hello over telnet\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: hello over telnet"));
  Type(2, "welcome, telnet\r");
  EXPECT_TRUE(WaitFor(1, "Bob Smith: welcome, telnet"));
  telnet.Kill(SIGTERM);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
}

TEST_F(ClientsE2e, PicocomOnASocatPtyPair) {
  Enter(2, kBob);
  const std::string dir = tree_.root() + "LINES/";
  std::filesystem::create_directories(dir);
  // The caller's end waits for picocom and ends the pair when it closes:
  // the door's end of the line then ends too, as a modem hanging up.
  SessionOptions pair;
  pair.program = "/usr/bin/socat";
  pair.args = {"pty,raw,echo=0,link=" + dir + "door",
               "pty,raw,echo=0,wait-slave,link=" + dir + "caller"};
  Run(11, pair);
  ASSERT_TRUE(WaitUntil([&] {
    return std::filesystem::exists(dir + "door") && std::filesystem::exists(dir + "caller");
  }));
  SessionOptions caller;
  caller.program = "/usr/bin/picocom";
  caller.args = {"--quiet", "-b", "9600", dir + "caller"};
  PtySession& picocom = Run(3, caller);
  Settle(std::chrono::milliseconds(300));
  SessionOptions door = NodeOnCom1(1, "ANN ARBOR", NATTERBY_PATH);
  door.env["NBLINE"] = dir + "door";
  door.env["NBCONSOLE"] = "stdio";
  Run(1, door);
  ASSERT_TRUE(WaitFor(3, "-- More --"));
  picocom.Type("\r");
  AnswerFirstVisit(3);
  ASSERT_TRUE(WaitFor(3, "You are in the main channel."));
  picocom.Type("hello from picocom\r");
  EXPECT_TRUE(WaitFor(2, "Ann Arbor: hello from picocom"));
  picocom.Kill(SIGTERM);
  EXPECT_TRUE(WaitFor(2, "Ann Arbor has lost the connection."));
  EXPECT_TRUE(WaitFor(1, "Error Type 254 at "));
}

}  // namespace
}  // namespace nbtest

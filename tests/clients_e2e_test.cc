// The door as a Linux BBS runs it, with callers' programs nobody here
// wrote: socat serving it on a TCP port with telnet as the caller, and a
// pty pair made by socat with picocom on its far end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/chat_nodes.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

constexpr const char* kBob = "BOB SMITH";

// A TCP port nobody listens on just now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class ClientsE2e : public ChatNodesTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/socat", "/usr/bin/telnet", "/usr/bin/picocom"}) {
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing: scripts/setup.sh installs it";
    }
  }
  // The node's drop files as a BBS writes them for a caller on COM1.
  SessionOptions NodeOnCom1(int node, const std::string& name, const std::string& program) {
    DoorSys door;
    door.node = node;
    door.name = name;
    door.com_port = "COM1:";
    door.lines[5] = "9600";
    tree_.SetUpNode(door, {});
    return tree_.DoorSession(node, program);
  }
  PtySession& Run(int node, SessionOptions options) {
    auto session = std::make_unique<PtySession>(options);
    PtySession& running = *session;
    nodes_[node] = std::move(session);
    return running;
  }
};

TEST_F(ClientsE2e, TelnetThroughSocatChatsAndHangsUp) {
  Enter(2, kBob);
  const int port = FreePort();
  SessionOptions server = NodeOnCom1(1, "ANN ARBOR", "/usr/bin/socat");
  server.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                 std::string("EXEC:") + NATTERBY_PATH + ",pty,stderr"};
  server.env["NBLINE"] = "stdio";
  Run(10, server);
  // socat listens once the port can no longer be bound (a test connection
  // would take its one caller).
  EXPECT_TRUE(WaitUntil([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return taken;
  }));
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

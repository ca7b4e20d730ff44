// Natterby installed like a Linux program: `cmake --install` into a fresh
// prefix, the man pages read with man -l, and the chat served straight to
// telnet callers by the socket-activation example, each connection a node.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "harness/chat_nodes.h"
#include "harness/host_tools.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Installs the build once into a temporary prefix, whose path the tests share through a static
// pointer, and runs the installed copies from there. One test checks that programs, texts and man
// pages are in place and what the command lines print. The other creates a tree with the installed
// sysop program, starts a listener that hands connections to the installed server, and only then
// connects two telnet sessions, taking both through the first-visit questions before they talk to
// each other.
class InstallE2e : public ChatNodesTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent runs apart: process 4321 gets natterby-prefix-4321. The
    // removal below clears what an earlier process with the same id may have left.
    prefix_ = new std::string(fs::temp_directory_path() /
                              ("natterby-prefix-" + std::to_string(getpid())));
    fs::remove_all(*prefix_);
    const auto [status, out] = RunCommand(std::string(CMAKE_COMMAND) + " --install " +
                                          NB_BUILD_DIR + " --prefix " + *prefix_);
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*prefix_);
    delete prefix_;
  }
  static std::string Installed(const std::string& relative) { return *prefix_ + "/" + relative; }

  // Null until SetUpTestSuite allocates it and dangling after TearDownTestSuite, so Installed()
  // may be called only between the two.
  static std::string* prefix_;
};

std::string* InstallE2e::prefix_ = nullptr;

TEST_F(InstallE2e, ProgramsTextsAndManPagesLandInTheirPlaces) {
  for (const char* program : {"natterby", "natterbyf", "natterby-sysop", "natterby-bridge",
                              "natterby-door", "natterby-serve"}) {
    EXPECT_EQ(access(Installed(std::string("bin/") + program).c_str(), X_OK), 0) << program;
  }
  for (const char* text : {"NTRBPRO.DAT", "WELCOME.BBS", "NTRBACTN.LST"}) {
    EXPECT_TRUE(fs::exists(Installed(std::string("share/natterby/") + text))) << text;
  }
  for (const char* page : {"natterby", "natterbyf", "natterby-sysop", "natterby-bridge"}) {
    const auto [status, out] = RunCommand("MANWIDTH=80 man --warnings -l " +
                                          Installed(std::string("share/man/man1/") + page + ".1"));
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("NAME")) << out;
    EXPECT_THAT(out, HasSubstr("EXIT STATUS")) << page;
    EXPECT_THAT(out, Not(HasSubstr("warning"))) << out;
  }
  const auto [help_status, help] = RunCommand(Installed("bin/natterby") + " --help");
  EXPECT_EQ(help_status, 0);
  EXPECT_THAT(help, HasSubstr("NBTELNET")) << help;
  const auto [version_status, version] = RunCommand(Installed("bin/natterby") + " --version");
  EXPECT_EQ(version, "natterby (Natterby Professional) 1.01\n");
  const auto [bad_status, bad] = RunCommand(Installed("bin/natterbyf") + " --chat");
  EXPECT_EQ(bad_status, 0);
  EXPECT_EQ(bad, "natterbyf: unknown argument \"--chat\"\nUsage: natterbyf [--help | --version]\n");
}

// --help on standard output, status 0, its first line the usage: of each
// program and wrapper, and after each of the sysop tool's commands that
// command's own.
TEST_F(InstallE2e, EveryProgramAndWrapperAnswersHelpWithItsUsage) {
  const struct {
    const char* command;
    const char* usage;
  } kCases[] = {
      {"natterby --help", "Usage: natterby [--help | --version]\n"},
      {"natterbyf --help", "Usage: natterbyf [--help | --version]\n"},
      {"natterby-door --help", "Usage: natterby-door NODE_DIR [natterby|natterbyf]\n"},
      {"natterby-serve --help", "Usage: natterby-serve TREE_DIR [natterby|natterbyf]\n"},
      {"natterby-sysop --help", "Usage: natterby-sysop COMMAND ...\n"},
      {"natterby-bridge --help", "Usage: natterby-bridge [DIR]\n"},
      {"natterby-sysop init --help", "Usage: natterby-sysop init DIR [--nodes N]"},
      {"natterby-sysop init /srv/chat --nodes 4 --help", "Usage: natterby-sysop init DIR"},
      {"natterby-sysop prompts --help", "Usage: natterby-sysop prompts compile SRC DAT\n"},
      {"natterby-sysop prompts compile --help", "Usage: natterby-sysop prompts compile SRC DAT\n"},
      {"natterby-sysop prompts decompile --help",
       "Usage: natterby-sysop prompts decompile DAT [SRC]\n"},
      {"natterby-sysop doorsys --help", "Usage: natterby-sysop doorsys [options]\n"},
      {"natterby-sysop who --help", "Usage: natterby-sysop who [DIR] [--json]\n"},
      {"natterby-sysop clear --help", "Usage: natterby-sysop clear N [DIR]\n"},
      {"natterby-sysop broadcast --help", "Usage: natterby-sysop broadcast TEXT [DIR]\n"},
      {"natterby-sysop spy --help", "Usage: natterby-sysop spy [N] [DIR]\n"},
      {"natterby-sysop evac --help", "Usage: natterby-sysop evac [DIR] [--wait SECONDS]\n"},
  };
  for (const auto& test : kCases) {
    // Only standard output: the usage is no error.
    const auto [status, out] = RunCommand("(" + Installed("bin/") + test.command + " 2>/dev/null)");
    EXPECT_EQ(status, 0) << test.command;
    EXPECT_THAT(out, StartsWith(test.usage)) << test.command;
    EXPECT_GT(out.size(), std::string(test.usage).size() + 100) << test.command << "\n" << out;
  }
}

// A sysop who installed under a prefix off PATH: the wrapper starts the
// door installed beside it.
TEST_F(InstallE2e, TheDoorWrapperOffPathStartsTheDoorBesideIt) {
  NodeStart start;
  start.door.node = 1;
  start.door.name = "ANN ARBOR";
  start.door.com_port = "COM1:";
  SessionOptions options = NodeOptions(start);
  options.program = Installed("bin/natterby-door");
  options.args = {tree_.NodeDir(1)};
  options.env["PATH"] = "/usr/bin:/bin";
  nodes_[1] = std::make_unique<PtySession>(options);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  Type(1, "\r");
  AnswerFirstVisit(1);
  EXPECT_TRUE(WaitFor(1, "You are in the main channel."));
}

// The systemd units of the README come with the install, the service
// starting the natterby-serve installed with them.
TEST_F(InstallE2e, TheExampleSystemdUnitsAreInstalled) {
  const auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string examples = Installed("share/doc/natterby/examples/");
  const std::string socket = read(examples + "natterby.socket");
  EXPECT_THAT(socket, HasSubstr("\nListenStream=2323\nAccept=yes\n")) << socket;
  EXPECT_THAT(socket, HasSubstr("\nWantedBy=sockets.target\n")) << socket;
  const std::string service = read(examples + "natterby@.service");
  EXPECT_THAT(service, HasSubstr("\nExecStart=" + Installed("bin/natterby-serve") + " /srv/chat\n"))
      << service;
  EXPECT_THAT(service, HasSubstr("\nStandardInput=socket\nStandardOutput=socket\n")) << service;
  const std::string bridge = read(examples + "natterby-bridge.service");
  EXPECT_THAT(bridge, HasSubstr("\nExecStart=" + Installed("bin/natterby-bridge") + " /srv/chat\n"))
      << bridge;
  // systemd's own reading of the units: what a sysop copies starts as is.
  const auto [status, out] =
      RunCommand("systemd-analyze verify " + examples + "natterby.socket " + examples +
                 "natterby@.service " + examples + "natterby-bridge.service");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

TEST_F(InstallE2e, TheSocketExampleServesTwoTelnetCallersAtOnce) {
  const std::string tree = tree_.root() + "served";
  const auto [init_status, init] =
      RunCommand(Installed("bin/natterby-sysop") + " init " + tree + " --nodes 4");
  ASSERT_EQ(init_status, 0) << init;
  // systemd's own stand-in for a socket unit with Accept=yes: one instance
  // a connection, the socket on its standard input and output.
  const int port = FreeTcpPort();
  SessionOptions socket_unit;
  socket_unit.program = "/usr/bin/systemd-socket-activate";
  socket_unit.args = {"-l",      "127.0.0.1:" + std::to_string(port), "-a",
                      "--inetd", Installed("bin/natterby-serve"),     tree};
  // Slot 10 keeps the listener clear of slots 1 and 2, which the callers use. Telnet started
  // before "Listening on" appears could be refused.
  nodes_[10] = std::make_unique<PtySession>(socket_unit);
  ASSERT_TRUE(WaitFor(10, "Listening on"));
  for (int caller : {1, 2}) {
    SessionOptions telnet;
    telnet.program = "/usr/bin/telnet";
    telnet.args = {"127.0.0.1", std::to_string(port)};
    nodes_[caller] = std::make_unique<PtySession>(telnet);
  }
  // A second loop, so that both connections are open before either caller answers anything.
  for (int caller : {1, 2}) {
    ASSERT_TRUE(WaitFor(caller, "-- More --"));
    Type(caller, " ");
    ASSERT_TRUE(WaitFor(caller, kHandleQuestion));
    AnswerFirstVisit(caller);
    ASSERT_TRUE(WaitFor(caller, "You are in the main channel."));
  }
  // Each connection got a node of its own: the one placed first sees the
  // other arrive, whichever connection reached which node.
  EXPECT_TRUE(WaitUntil([&] {
    // These numbers are telnet sessions, not chat nodes, so both arrival texts are tried on both
    // screens and one hit is enough.
    for (int caller : {1, 2}) {
      for (const char* arrival :
           {"Guest 1 has entered the chat.", "Guest 2 has entered the chat."}) {
        if (Node(caller).screen().Contains(arrival)) {
          return true;
        }
      }
    }
    return false;
  })) << Node(1).Describe()
      << Node(2).Describe();
  Type(1, "hello over the socket\r");
  // The match starts at the colon because either session may be Guest 1.
  EXPECT_TRUE(WaitFor(2, ": hello over the socket"));
  Type(2, "and back\r");
  EXPECT_TRUE(WaitFor(1, ": and back"));
}

// With every node taken, the next caller reads why before the line closes.
TEST_F(InstallE2e, TheSocketExampleTellsTheCallerWhenEveryNodeIsTaken) {
  const std::string tree = tree_.root() + "served";
  const auto [init_status, init] =
      RunCommand(Installed("bin/natterby-sysop") + " init " + tree + " --nodes 1");
  ASSERT_EQ(init_status, 0) << init;
  const int port = FreeTcpPort();
  SessionOptions socket_unit;
  socket_unit.program = "/usr/bin/systemd-socket-activate";
  socket_unit.args = {"-l",      "127.0.0.1:" + std::to_string(port), "-a",
                      "--inetd", Installed("bin/natterby-serve"),     tree};
  nodes_[10] = std::make_unique<PtySession>(socket_unit);
  ASSERT_TRUE(WaitFor(10, "Listening on"));
  SessionOptions telnet;
  telnet.program = "/usr/bin/telnet";
  telnet.args = {"127.0.0.1", std::to_string(port)};
  nodes_[1] = std::make_unique<PtySession>(telnet);
  ASSERT_TRUE(WaitFor(1, "-- More --"));
  nodes_[2] = std::make_unique<PtySession>(telnet);
  EXPECT_TRUE(WaitFor(2, "Connection closed by foreign host.")) << Node(2).Describe();
  EXPECT_TRUE(Node(2).screen().Contains("Every node of the chat is in use.")) << Node(2).Describe();
  EXPECT_TRUE(Node(2).screen().Contains("The chat is not available just now."))
      << Node(2).Describe();
}

}  // namespace
}  // namespace nbtest

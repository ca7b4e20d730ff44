// natterby-bridge as a program, without an IRC server: what it refuses to
// run with, how it ends, and that its password never reaches its output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness/bbs_tree.h"
#include "harness/host_tools.h"
#include "harness/irc_network.h"
#include "harness/pty_session.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSecret = "s3cret-Pa55word";

class BridgeProgramE2e : public ::testing::Test {
 protected:
  BridgeProgramE2e() { tree_.InstallData(NB_SHIPPED_DATA_DIR); }

  // A configuration whose server nobody listens on: the bridge claims its
  // channels and keeps trying to connect.
  std::vector<std::string> Config(std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {
        BbsTree::ConfigLine("IRCSERV", "127.0.0.1:" + std::to_string(FreeTcpPort())),
        BbsTree::ConfigLine("IRCTAG", "Harbour"),
        BbsTree::ConfigLine("IRCMAIN", "#natterby"),
    };
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
  }
  std::unique_ptr<PtySession> Bridge(std::map<std::string, std::string> env = {}) {
    SessionOptions options;
    options.program = NATTERBY_BRIDGE_PATH;
    options.args = {tree_.root()};
    options.env = std::move(env);
    options.env["NBCONSOLE"] = "none";
    return std::make_unique<PtySession>(options);
  }
  std::string Log() {
    return tree_.Exists("DATA/NTRBIRC.LOG") ? tree_.ReadFile("DATA/NTRBIRC.LOG") : std::string();
  }
  // Reads the bridge's output until its log holds the text after the
  // first `since` bytes.
  ::testing::AssertionResult Logs(PtySession& bridge, const std::string& text,
                                  std::size_t since = 0) {
    const Deadline deadline = In(kWaitLimit);
    const auto found = [&] {
      const std::string log = Log();
      return log.size() > since && log.find(text, since) != std::string::npos;
    };
    while (!found() && Clock::now() < deadline) {
      bridge.Pump(In(std::chrono::milliseconds(20)));
    }
    if (found()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the log does not hold \"" << text << "\":\n" << Log();
  }

  BbsTree tree_;
};

TEST_F(BridgeProgramE2e, RefusesToRunWithoutWhatItNeeds) {
  const struct {
    std::vector<std::string> config;
    const char* says;
  } kCases[] = {
      {{}, "sets no IRCSERV host:port"},
      {{BbsTree::ConfigLine("IRCSERV", "irc.example.net:99999"),
        BbsTree::ConfigLine("IRCTAG", "Harbour"), BbsTree::ConfigLine("IRCMAIN", "#natterby")},
       "IRCSERV irc.example.net:99999 is not"},
      {{BbsTree::ConfigLine("IRCSERV", "irc.example.net"), BbsTree::ConfigLine("IRCMAIN", "#x")},
       "sets no IRCTAG"},
      {{BbsTree::ConfigLine("IRCSERV", "irc.example.net"), BbsTree::ConfigLine("IRCTAG", "H")},
       "bridges no channel"},
      {{BbsTree::ConfigLine("IRCSERV", "irc.example.net"), BbsTree::ConfigLine("IRCTAG", "H"),
        BbsTree::ConfigLine("IRCMAIN", "natterby")},
       "IRCMAIN natterby is no IRC"},
  };
  for (const auto& test : kCases) {
    tree_.WriteConfig(test.config);
    auto bridge = Bridge();
    EXPECT_TRUE(bridge->ExitsWith(1)) << test.says;
    EXPECT_TRUE(bridge->screen().Contains(test.says)) << bridge->Describe();
  }
}

// Readers of outside input meet bad values: a password file that is a
// directory, a FIFO (whose read would never end) or missing.
TEST_F(BridgeProgramE2e, APasswordFileItCannotReadIsRefusedWithoutWaiting) {
  const std::string fifo = tree_.root() + "pass.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {tree_.data_dir(), fifo, tree_.root() + "missing.pass"}) {
    tree_.WriteConfig(Config({BbsTree::ConfigLine("IRCPASSF", file)}));
    auto bridge = Bridge();
    EXPECT_TRUE(bridge->ExitsWith(1)) << file;
    EXPECT_TRUE(bridge->screen().Contains("cannot read the password file")) << bridge->Describe();
  }
}

TEST_F(BridgeProgramE2e, ATwinIsRefusedAndSigtermEndsTheFirstCleanly) {
  tree_.WriteFile("irc.pass", std::string(kSecret) + "\r\n");
  tree_.WriteConfig(Config({BbsTree::ConfigLine("IRCPASSF", tree_.root() + "irc.pass")}));
  auto first = Bridge();
  ASSERT_TRUE(Logs(*first, "trying again in"));
  auto twin = Bridge({{"NBIRCPASS", kSecret}});
  EXPECT_TRUE(twin->ExitsWith(1));
  EXPECT_TRUE(twin->screen().Contains("already bridges #natterby")) << twin->Describe();
  EXPECT_TRUE(first->running());
  first->Kill(SIGTERM);
  EXPECT_TRUE(first->ExitsWith(0));
  EXPECT_TRUE(first->screen().Contains("stopped (SIGTERM)")) << first->Describe();
  EXPECT_THAT(Log(), HasSubstr("a server password"));
  EXPECT_THAT(Log(), Not(HasSubstr(kSecret)));
  EXPECT_FALSE(first->screen().Contains(kSecret));
  EXPECT_FALSE(twin->screen().Contains(kSecret));
  // Its slot is free again: a new bridge claims it and stops on SIGINT.
  const std::size_t since = Log().size();
  auto next = Bridge();
  ASSERT_TRUE(Logs(*next, "trying again in", since));
  next->Kill(SIGINT);
  EXPECT_TRUE(next->ExitsWith(0));
}

// A stop while the link waits for a TLS handshake that the server never
// answers ends the bridge at once, not after the link's 15 s timeout.
TEST_F(BridgeProgramE2e, SigtermWhileConnectingEndsTheBridgeAtOnce) {
  ScriptedIrcServer silent;  // never pumped: it takes the connection and says nothing
  tree_.WriteConfig({BbsTree::ConfigLine("IRCSERV", "127.0.0.1:" + std::to_string(silent.port())),
                     BbsTree::ConfigLine("IRCTLS"), BbsTree::ConfigLine("IRCTAG", "Harbour"),
                     BbsTree::ConfigLine("IRCMAIN", "#natterby")});
  auto bridge = Bridge();
  ASSERT_TRUE(Logs(*bridge, "connecting to"));
  bridge->Kill(SIGTERM);
  EXPECT_TRUE(bridge->ExitsWith(0, In(std::chrono::seconds(2))));
  EXPECT_TRUE(bridge->screen().Contains("stopped (SIGTERM)")) << bridge->Describe();
}

}  // namespace
}  // namespace nbtest

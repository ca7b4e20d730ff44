// natterby-bridge over TLS to a server whose certificate the sysop made:
// verified against the CA file IRCCAF names, and refused with the reason
// in the log when the bridge has nothing to verify it with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/bridged_trees.h"
#include "harness/older_door.h"

namespace nbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class BridgeTlsE2e : public BridgedTreesTest {
 protected:
  // A self-signed certificate for 127.0.0.1 and a server of its own with a
  // TLS port that Harbour's bridge dials; plain clients use its plain port.
  void SetUp() override {
    if (!NgircdHasTls()) {
      GTEST_SKIP() << "this host's ngircd was built without TLS";
    }
    dir_ = boards_[kHarbour].tree.root() + "ircd";
    std::filesystem::create_directory(dir_);
    const CommandResult made = MakeCertificate("own");
    if (made.status != 0) {
      GTEST_SKIP() << "openssl cannot make a certificate:\n" << made.output;
    }
    plain_port_ = FreeTcpPort();
    IrcServer::Tls tls{FreeTcpPort(), File("own.crt"), File("own.key")};
    server_ = std::make_unique<IrcServer>(dir_, "tls.test", plain_port_,
                                          std::vector<IrcServer::Peer>{}, true, tls);
    server_ports_[kHarbour] = tls.port;
  }

  // `name`.crt and `name`.key in the tree's root, whose paths are short
  // enough for NATTERBY.CFG's columns.
  CommandResult MakeCertificate(const std::string& name) {
    return RunCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:127.0.0.1 -keyout " +
        File(name + ".key") + " -out " + File(name + ".crt") + " 2>&1");
  }
  std::string File(const std::string& name) { return boards_[kHarbour].tree.root() + name; }

  std::string dir_;
  int plain_port_ = 0;
  std::unique_ptr<IrcServer> server_;
};

TEST_F(BridgeTlsE2e, ACaFileOfTheSysopsOwnLetsTheBridgeRelayBothWays) {
  extra_ = {BbsTree::ConfigLine("IRCTLS"), BbsTree::ConfigLine("IRCCAF", File("own.crt"))};
  StartBridge(kHarbour);
  ASSERT_TRUE(BridgeLogs(kHarbour, "joined #natterby"));
  IrcClient eve(plain_port_, "eve");
  ASSERT_TRUE(eve.Join(kBridgedChannel));
  // Ann's node runs a door of an older release where there is one: it
  // reads past IRCCAF as past every keyword it does not know.
  const OlderDoor older = FindOlderDoor();
  Enter(kHarbour, 1, "Ann Arbor", older.found() ? older.natterby : NATTERBY_PATH);
  ASSERT_TRUE(ClientReads(eve, "NOTICE #natterby :Ann Arbor has arrived."));
  Type(kHarbour, 1, "hello over TLS\r");
  EXPECT_TRUE(ClientReads(eve, "PRIVMSG #natterby :<Ann Arbor> hello over TLS"));
  eve.Say(kBridgedChannel, "and back");
  EXPECT_TRUE(WaitFor(kHarbour, 1, "eve of IRC: and back"));
}

// Each refusal is logged with its reason and the bridge keeps trying; it
// never joins on a certificate it could not verify.
TEST_F(BridgeTlsE2e, ACertificateItCannotVerifyIsRefusedWithTheReason) {
  ASSERT_EQ(MakeCertificate("other").status, 0);
  const std::string fifo = File("ca.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> ca;  // the IRCCAF line, if any
    const char* logged;
  } kCases[] = {
      // The system's CA certificates know nothing of it.
      {{}, "self-signed certificate)"},
      // A CA file of another certificate.
      {{BbsTree::ConfigLine("IRCCAF", File("other.crt"))}, "self-signed certificate) with the CA"},
      // Bad values: a directory, a FIFO, a file that is not there.
      {{BbsTree::ConfigLine("IRCCAF", dir_)}, "it is not a plain file"},
      {{BbsTree::ConfigLine("IRCCAF", fifo)}, "it is not a plain file"},
      {{BbsTree::ConfigLine("IRCCAF", File("none.crt"))}, "cannot read the CA file"},
  };
  for (const auto& test : kCases) {
    extra_ = {BbsTree::ConfigLine("IRCTLS")};
    extra_.insert(extra_.end(), test.ca.begin(), test.ca.end());
    boards_[kHarbour].tree.WriteFile("DATA/NTRBIRC.LOG", "");
    StartBridge(kHarbour);
    EXPECT_TRUE(BridgeLogs(kHarbour, test.logged)) << test.logged;
    EXPECT_TRUE(BridgeLogs(kHarbour, "trying again in")) << test.logged;
    EXPECT_THAT(BridgeLog(kHarbour), Not(HasSubstr("registered"))) << test.logged;
    boards_[kHarbour].bridge->Kill(SIGTERM);
    EXPECT_TRUE(boards_[kHarbour].bridge->ExitsWith(0)) << test.logged;
  }
}

}  // namespace
}  // namespace nbtest

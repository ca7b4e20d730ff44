// Self-tests of the harness's IRC network: two real ngircd linked as one,
// plain clients on either server, and a server killed and started again.
#include <gtest/gtest.h>

#include "harness/irc_network.h"

namespace nbtest {
namespace {

TEST(IrcNetworkE2e, ClientsOnTheTwoServersSeeEachOthersLines) {
  IrcNetwork network;
  ASSERT_TRUE(network.WaitLinked());
  IrcClient ann(network.port(0), "ann");
  IrcClient bob(network.port(1), "bob");
  ASSERT_TRUE(ann.Join("#chat"));
  ASSERT_TRUE(bob.Join("#chat"));
  ASSERT_TRUE(ann.WaitForLine(":bob!"));  // bob's JOIN reached ann's server

  ann.Say("#chat", "hello from the hub");
  bob.Act("#chat", "waves");
  EXPECT_TRUE(bob.WaitForLine(":ann!~ann@127.0.0.1 PRIVMSG #chat :hello from the hub"));
  EXPECT_TRUE(
      ann.WaitForLine("PRIVMSG #chat :\x01"
                      "ACTION waves\x01"));
}

TEST(IrcNetworkE2e, KilledServerComesBackAndLinksAgain) {
  IrcNetwork network;
  ASSERT_TRUE(network.WaitLinked());
  IrcClient ann(network.port(0), "ann");
  {
    IrcClient bob(network.port(1), "bob");
    ASSERT_TRUE(bob.Join("#chat"));
    network.Restart(1);
    EXPECT_TRUE(bob.WaitClosed());
  }
  ASSERT_TRUE(network.WaitLinked());
  ASSERT_TRUE(ann.Join("#chat"));
  IrcClient bob(network.port(1), "bob");
  ASSERT_TRUE(bob.Join("#chat"));
  ASSERT_TRUE(ann.WaitForLine(":bob!"));
  bob.Say("#chat", "back again");
  EXPECT_TRUE(ann.WaitForLine("PRIVMSG #chat :back again"));
}

}  // namespace
}  // namespace nbtest

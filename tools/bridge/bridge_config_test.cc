#include "tools/bridge/bridge_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shared/node_format.h"

namespace nb::bridge {
namespace {

TEST(ParseServerTest, ReadsHostAndPortOrTheDefaultPort) {
  struct Case {
    std::string text;
    bool tls;
    bool reads;
    std::string host;
    int port;
  };
  const Case cases[] = {
      {"irc.example.net:6697", true, true, "irc.example.net", 6697},
      {"irc.example.net", false, true, "irc.example.net", kPlainPort},
      {"irc.example.net", true, true, "irc.example.net", kTlsPort},
      {"127.0.0.1:1", false, true, "127.0.0.1", 1},
      {"[::1]:6667", false, true, "::1", 6667},
      {"[::1]", true, true, "::1", kTlsPort},
      {"host:65535", false, true, "host", 65535},
      // Ports out of range, no number, no host, a bare IPv6 address.
      {"host:65536", false, false, "", 0},
      {"host:0", false, false, "", 0},
      {"host:99999999999999999999", false, false, "", 0},
      {"host:-1", false, false, "", 0},
      {"host:", false, false, "", 0},
      {"host:66x", false, false, "", 0},
      {":6667", false, false, "", 0},
      {"", false, false, "", 0},
      {"::1:6667", false, false, "", 0},
      {"[::1", false, false, "", 0},
      {"[]:6667", false, false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseServer(c.text, c.tls, &host, &port), c.reads) << c.text;
    if (c.reads) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

class MakeBridgeConfigTest : public ::testing::Test {
 protected:
  MakeBridgeConfigTest() {
    settings.irc.server = "irc.example.net:6697";
    settings.irc.tls = true;
    settings.irc.tag = "Harbour";
    settings.irc.mainChannel = "#natterby";
  }
  bool Make() {
    const auto env = [this](const std::string& name) {
      const auto found = variables.find(name);
      return found == variables.end() ? std::string() : found->second;
    };
    const auto read = [this](const std::string& name, std::string* line) {
      const auto found = files.find(name);
      if (found == files.end()) {
        return false;
      }
      *line = found->second;
      return true;
    };
    return MakeBridgeConfig(settings, env, read, &config, &error);
  }

  Settings settings;
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> files;
  BridgeConfig config;
  std::string error;
};

TEST_F(MakeBridgeConfigTest, TakesTheChannelsNickAndPassword) {
  settings.irc.roomChannels[2] = "#games";
  settings.irc.passwordFile = "/etc/pass";
  files["/etc/pass"] = "from the file  ";
  settings.irc.caFile = "/etc/natterby/Own-CA.pem";
  ASSERT_TRUE(Make()) << error;
  EXPECT_EQ(config.host, "irc.example.net");
  EXPECT_EQ(config.port, 6697);
  EXPECT_TRUE(config.tls);
  EXPECT_EQ(config.caFile, "/etc/natterby/Own-CA.pem");
  EXPECT_EQ(config.nick, "Harbour");  // the tag, when no IRCNICK
  ASSERT_EQ(config.channels.size(), 2u);
  EXPECT_EQ(config.channels[0].local, kMainChannel);
  EXPECT_EQ(config.channels[1].local, 253);
  EXPECT_EQ(config.channels[1].irc, "#games");
  EXPECT_EQ(config.password, "from the file");
  // NBIRCPASS comes before the file, which is then not read.
  variables[kPasswordVariable] = "from the environment";
  files.clear();
  ASSERT_TRUE(Make()) << error;
  EXPECT_EQ(config.password, "from the environment");
}

TEST_F(MakeBridgeConfigTest, SaysWhichSettingIsMissingOrWrong) {
  settings.irc.passwordFile = "/etc/unreadable";
  EXPECT_FALSE(Make());
  EXPECT_THAT(error, ::testing::HasSubstr("IRCPASSF"));
  settings.irc.passwordFile.clear();
  settings.irc.mainChannel = "natterby";
  EXPECT_FALSE(Make());
  EXPECT_THAT(error, ::testing::HasSubstr("IRCMAIN natterby is no IRC channel name"));
  settings.irc.mainChannel.clear();
  EXPECT_FALSE(Make());
  EXPECT_THAT(error, ::testing::HasSubstr("bridges no channel"));
  settings.irc.tag.clear();
  EXPECT_FALSE(Make());
  EXPECT_THAT(error, ::testing::HasSubstr("no IRCTAG"));
  settings.irc.server.clear();
  EXPECT_FALSE(Make());
  EXPECT_THAT(error, ::testing::HasSubstr("no IRCSERV"));
}

}  // namespace
}  // namespace nb::bridge

// What natterby-bridge runs with, from NATTERBY.CFG's IRC keywords and the
// environment: the server, the nick and tag, the bridged channels and the
// password. The password is kept here and handed only to the session,
// never to a log or a message.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/relay.h"
#include "config/settings.h"

namespace nb::bridge {

inline constexpr int kPlainPort = 6667;
inline constexpr int kTlsPort = 6697;
// The environment variable that holds the password, before IRCPASSF.
inline constexpr const char* kPasswordVariable = "NBIRCPASS";

struct BridgeConfig {
  std::string host;
  int port = kPlainPort;
  bool tls = false;
  std::string caFile;  // empty: the system's CA certificates
  std::string nick;
  std::string tag;
  std::vector<RelayChannel> channels;
  std::string password;  // empty: none
  bool sasl = false;
  std::string saslAccount;
  bool quietJoins = false;
};

// "host:port" or "host" (the port by TLS); an IPv6 address in brackets.
// False for an empty host or a port that is no number in 1..65535.
bool ParseServer(const std::string& text, bool tls, std::string* host, int* port);

// The bridge's configuration from the settings; `env` reads a variable and
// `read_file` the first line of a file (false when it cannot). False with
// a message for the sysop when something needed is missing or wrong: no
// IRCSERV, no IRCTAG, no bridged channel, a password file that cannot be
// read. The message never holds the password.
bool MakeBridgeConfig(const Settings& settings,
                      const std::function<std::string(const std::string&)>& env,
                      const std::function<bool(const std::string&, std::string*)>& read_file,
                      BridgeConfig* config, std::string* error);

}  // namespace nb::bridge

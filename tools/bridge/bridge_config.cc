#include "tools/bridge/bridge_config.h"

#include "shared/node_format.h"
#include "util/text.h"

namespace nb::bridge {
namespace {

bool ReadsAsPort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *port = std::stoi(text);
  return *port >= 1 && *port <= 65535;
}

bool ValidChannel(const std::string& name) {
  return name.size() >= 2 && (name[0] == '#' || name[0] == '&') &&
         name.find_first_of(" ,\x07") == std::string::npos;
}

}  // namespace

bool ParseServer(const std::string& text, bool tls, std::string* host, int* port) {
  *port = tls ? kTlsPort : kPlainPort;
  std::string rest = text;
  if (rest.starts_with("[")) {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) {
      return false;
    }
    *host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (rest.empty()) {
      return !host->empty();
    }
    return rest[0] == ':' && ReadsAsPort(rest.substr(1), port) && !host->empty();
  }
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos) {
    *host = rest;
    return !host->empty();
  }
  *host = rest.substr(0, colon);
  return !host->empty() && host->find(':') == std::string::npos &&
         ReadsAsPort(rest.substr(colon + 1), port);
}

bool MakeBridgeConfig(const Settings& settings,
                      const std::function<std::string(const std::string&)>& env,
                      const std::function<bool(const std::string&, std::string*)>& read_file,
                      BridgeConfig* config, std::string* error) {
  const IrcSettings& irc = settings.irc;
  if (irc.server.empty()) {
    *error = "NATTERBY.CFG sets no IRCSERV host:port, so there is nothing to bridge.";
    return false;
  }
  config->tls = irc.tls;
  config->caFile = irc.caFile;
  if (!ParseServer(irc.server, irc.tls, &config->host, &config->port)) {
    *error = "IRCSERV " + irc.server + " is not host:port with a port from 1 to 65535.";
    return false;
  }
  if (irc.tag.empty()) {
    *error = "NATTERBY.CFG sets no IRCTAG, the name this board goes by on IRC.";
    return false;
  }
  config->tag = irc.tag;
  config->nick = irc.nick.empty() ? irc.tag : irc.nick;
  config->channels.clear();
  const auto add = [&](int local, const std::string& name, const char* keyword) {
    if (name.empty()) {
      return true;
    }
    if (!ValidChannel(name)) {
      *error = std::string(keyword) + " " + name + " is no IRC channel name (#name).";
      return false;
    }
    config->channels.push_back({local, name});
    return true;
  };
  if (!add(kMainChannel, irc.mainChannel, "IRCMAIN")) {
    return false;
  }
  for (int room = 0; room < 5; ++room) {
    const std::string keyword = "R" + std::to_string(room + 1) + "IRC";
    if (!add(kFirstRoomChannel + room, irc.roomChannels[room], keyword.c_str())) {
      return false;
    }
  }
  if (config->channels.empty()) {
    *error = "NATTERBY.CFG bridges no channel: set IRCMAIN or R1IRC..R5IRC.";
    return false;
  }
  config->password = env(kPasswordVariable);
  if (config->password.empty() && !irc.passwordFile.empty()) {
    std::string line;
    if (!read_file(irc.passwordFile, &line)) {
      *error = "cannot read the password file that IRCPASSF names (" + irc.passwordFile + ").";
      return false;
    }
    config->password = TrimRight(line);
  }
  config->sasl = irc.sasl;
  config->saslAccount = irc.saslAccount;
  config->quietJoins = irc.quietJoins;
  return true;
}

}  // namespace nb::bridge

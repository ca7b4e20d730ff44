// Small things the end-to-end tests ask of the host: a free TCP port on
// loopback, whether something listens on one, and a shell command's output.
#pragma once

#include <netinet/in.h>

#include <string>

namespace nbtest {

// The address of a port on 127.0.0.1.
sockaddr_in LoopbackAddress(int port);
// A TCP port on loopback nobody listens on just now.
int FreeTcpPort();
// Whether something listens on the port, as the kernel's socket table
// says. (A test connection would take the one caller of a server such as
// socat; a test bind, however short, makes the server's own bind fail.)
bool SomethingListensOn(int port);

// What a shell command printed (standard output and error together) and
// its status as pclose gives it.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);

}  // namespace nbtest

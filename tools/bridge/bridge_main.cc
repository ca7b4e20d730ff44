// natterby-bridge [DIR]: the bridge of the BBS tree in DIR (the current
// directory by default) to IRC, in the foreground until SIGTERM or SIGINT.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/host/posix_platform.h"
#include "tools/bridge/bridge_program.h"

namespace {

constexpr const char* kUsage =
    "Usage: natterby-bridge [DIR]\n"
    "Bridges the chat of the BBS tree in DIR (default: the current directory) to the\n"
    "IRC channels that its NATTERBY.CFG names (IRCSERV, IRCMAIN, R1IRC..R5IRC), until\n"
    "SIGTERM or SIGINT. The password comes from NBIRCPASS or the file IRCPASSF names.\n";

std::unique_ptr<nb::NetLink> OpenLink(const nb::LinkTarget& target, std::string* why) {
  std::unique_ptr<nb::NetLink> link = nb::MakeSocketLink();
  if (!link->Connect(target, why)) {
    return nullptr;
  }
  return link;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = ".";
  if (argc > 2) {
    std::cerr << kUsage;
    return 2;
  }
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "natterby-bridge " << NB_VERSION << "\n";
      return 0;
    }
    directory = arg;
  }
  // The tree's relative paths (MSGPATH, DATAPATH) are read from its
  // directory, as natterby-sysop reads them.
  if (chdir(directory.c_str()) != 0) {
    std::cerr << "natterby-bridge: cannot enter " << directory << ": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  std::unique_ptr<nb::Platform> platform = nb::MakePosixPlatform();
  return nb::bridge::RunBridge(*platform, ".", OpenLink);
}

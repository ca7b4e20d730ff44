// The door program: one process per node and caller, started by the BBS in
// the node's directory with no arguments. natterby drives the (emulated)
// UART itself; natterbyf goes through the (emulated) FOSSIL driver.
#include <cstdio>
#include <cstring>

#include "platform/host/posix_platform.h"
#include "session/door.h"

#if defined(NB_DRIVER_FOSSIL)
#define NB_PROGRAM_NAME "natterbyf"
#include "platform/pc/fossil_bios.h"
#include "serial/fossil/fossil_driver.h"
#else
#define NB_PROGRAM_NAME "natterby"
#include "platform/pc/pc_machine.h"
#include "serial/uart/uart_driver.h"
#endif

namespace {

constexpr const char* kUsage = "Usage: " NB_PROGRAM_NAME " [--help | --version]\n";

constexpr const char* kHelp =
    "Usage: " NB_PROGRAM_NAME
    " [--help | --version]\n"
    "\n"
    "Natterby, a multi-node chat door. The BBS starts it for a caller in the\n"
    "node's directory, which holds DOOR.SYS and USERINFO.DAT (or door32.sys\n"
    "alone); DOOR.SYS line 34 names the directory of NATTERBY.CFG. It takes no\n"
    "arguments and always exits with status 0: what went wrong is on the local\n"
    "screen and in the node's logs in DATAPATH.\n"
    "\n"
    "Environment:\n"
    "  NBLINE      the caller's connection behind COM1 to COM8: stdio (the\n"
    "              default), fd:N, a device path, tcp:HOST:PORT or\n"
    "              tcp:[IPV6]:PORT\n"
    "  NBTELNET    1 speaks telnet on any line, 0 on none (default: sockets)\n"
    "  NBCHARSET   the caller's characters: auto (default: ask), cp437, utf8\n"
    "  NBCONSOLE   the sysop's screen: stdio, tty, a device path, none\n"
    "  NBSPYGROUP  the group that may watch it with natterby-sysop spy\n"
    "  NBDRIVE_X   the host directory that DOS drive X: stands for\n"
#if !defined(NB_DRIVER_FOSSIL)
    "  NBIRQID, NBBASEID  the serial port's IRQ and base address, in decimal\n"
#endif
    "\n"
    "See " NB_PROGRAM_NAME "(1).\n";

constexpr const char* kVersion = NB_PROGRAM_NAME " (Natterby Professional) 1.01\n";

// True when the arguments were answered here and the door is not to run.
bool AnswerArguments(int argc, char** argv) {
  if (argc <= 1) {
    return false;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
  } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
  } else {
    std::fprintf(stderr, NB_PROGRAM_NAME ": unknown argument \"%s\"\n%s", argv[1], kUsage);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerArguments(argc, argv)) {
    return 0;
  }
  // The BBS always sees exit status 0; what went wrong is reported on the
  // screens and in the logs. The session handles its own failures; this is
  // for one before it exists (no memory for the host layer itself).
  try {
    auto platform = nb::MakePosixPlatform();
#if defined(NB_DRIVER_FOSSIL)
    nb::FossilBios bios;
    nb::FossilDriver driver(bios);
#else
    nb::PcMachine machine;
    nb::UartDriver driver(machine);
#endif
    nb::Door door(*platform, &driver);
    door.Run();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "natterby: %s\n", failure.what());
  }
  return 0;
}

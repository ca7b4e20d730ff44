// The door program: one process per node and caller, started by the BBS in
// the node's directory with no arguments. natterby drives the (emulated)
// UART itself; natterbyf goes through the (emulated) FOSSIL driver.
#include <cstdio>
#include <cstring>

#include "platform/posix_platform.h"
#include "session/door.h"

#if defined(NB_DRIVER_FOSSIL)
#include "platform/fossil_bios.h"
#include "serial/fossil/fossil_driver.h"
#else
#include "platform/pc_machine.h"
#include "serial/uart/uart_driver.h"
#endif

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf(
        "Natterby Professional v1.01, a multi-node chat door.\n"
        "Run it without arguments in a node directory holding DOOR.SYS and USERINFO.DAT.\n");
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

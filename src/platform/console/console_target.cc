#include "platform/console/console_target.h"

#include "platform/dos_path.h"

namespace nb {

ConsoleTarget ChooseConsoleTarget(const std::string& nbconsole, bool stdin_is_terminal,
                                  bool stdout_is_terminal, bool caller_line_uses_stdio) {
  ConsoleTarget target;
  const bool terminals = stdin_is_terminal && stdout_is_terminal;
  if (nbconsole.empty()) {
    if (terminals && !caller_line_uses_stdio) {
      target.kind = ConsoleTarget::Kind::kStdio;
    }
  } else if (SameNameIgnoringCase(nbconsole, "none")) {
    target.kind = ConsoleTarget::Kind::kNone;
  } else if (SameNameIgnoringCase(nbconsole, "stdio")) {
    if (caller_line_uses_stdio) {
      target.problem =
          "NBCONSOLE=stdio, but the caller's line uses standard input and output; "
          "running without a local screen";
    } else if (!terminals) {
      target.problem =
          "NBCONSOLE=stdio, but standard input or output is not a terminal; "
          "running without a local screen";
    } else {
      target.kind = ConsoleTarget::Kind::kStdio;
    }
  } else {
    target.kind = ConsoleTarget::Kind::kDevice;
    target.device = SameNameIgnoringCase(nbconsole, "tty") ? "/dev/tty" : nbconsole;
  }
  return target;
}

}  // namespace nb

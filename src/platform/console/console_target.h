// Which terminal the sysop's screen and keyboard use (NBCONSOLE).
#pragma once

#include <string>

namespace nb {

struct ConsoleTarget {
  enum class Kind {
    kNone,    // headless: the screen lives in memory only
    kStdio,   // standard input and output
    kDevice,  // a terminal device opened by path ("tty" is /dev/tty)
  };
  Kind kind = Kind::kNone;
  std::string device;
  // Why an asked-for console cannot be used; empty when there is no problem.
  std::string problem;
};

// NBCONSOLE is "stdio", "tty", "none" (in any letter case), a device path,
// or unset/empty: then stdio when standard input and output are terminals
// that the caller's line does not use, else none. The caller's line and the
// console never share standard input: stdin bytes belong to one reader.
ConsoleTarget ChooseConsoleTarget(const std::string& nbconsole, bool stdin_is_terminal,
                                  bool stdout_is_terminal, bool caller_line_uses_stdio);

}  // namespace nb

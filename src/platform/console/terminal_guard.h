// Puts the console terminal back the way it was found when the program
// dies without closing it: on SIGTERM, SIGHUP, SIGINT and SIGQUIT, on a
// crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and at exit.
//
// A signal handler cannot reach an object, so this is the one piece of
// process-wide state in the host layer; only one console is ever open.
// The handlers write saved reset bytes and the saved terminal modes (both
// async-signal-safe), then let the signal take its default course, so the
// process still ends as the signal says. Signals that already have a
// handler are left to it; such a handler can call RestoreTerminalNow.
#pragma once

#include <termios.h>

#include <string_view>

namespace nb {

// Remembers the terminal on fd and its modes, and installs the handlers.
// Call before the console's modes are changed.
void ArmTerminalGuard(int fd, const struct termios& modes);
// The bytes that undo the screen library's settings (leave the alternate
// screen, normal attributes, cursor shown); at most 255 are kept.
void SetTerminalResetBytes(std::string_view bytes);
// After a normal close: handlers removed, nothing left to restore.
void DisarmTerminalGuard();
// Async-signal-safe; does its work once per arming.
void RestoreTerminalNow();

}  // namespace nb

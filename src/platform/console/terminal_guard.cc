#include "platform/console/terminal_guard.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nb {

namespace {

constexpr int kGuardedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                   SIGBUS,  SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

struct Guard {
  std::atomic<bool> armed{false};
  int fd = -1;
  struct termios modes {};
  char reset[256] = {};
  std::size_t reset_length = 0;
  bool installed[kSignalCount] = {};
  struct sigaction previous[kSignalCount] = {};
  bool exit_hook = false;
};

Guard& TheGuard() {
  static Guard guard;
  return guard;
}

void OnFatalSignal(int signal_number) {
  RestoreTerminalNow();
  // The handler was reset to the default on entry; raising again delivers
  // the signal's own ending once this handler returns.
  raise(signal_number);
}

void RestoreAtExit() {
  RestoreTerminalNow();
}

}  // namespace

void ArmTerminalGuard(int fd, const struct termios& modes) {
  Guard& guard = TheGuard();
  guard.fd = fd;
  guard.modes = modes;
  guard.reset_length = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kGuardedSignals[i], nullptr, &current);
    guard.installed[i] = false;
    if (current.sa_handler != SIG_DFL) {
      continue;  // someone else's handler, or ignored
    }
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    guard.installed[i] = sigaction(kGuardedSignals[i], &action, &guard.previous[i]) == 0;
  }
  if (!guard.exit_hook) {
    guard.exit_hook = std::atexit(RestoreAtExit) == 0;
  }
  guard.armed.store(true);
}

void SetTerminalResetBytes(std::string_view bytes) {
  Guard& guard = TheGuard();
  const std::size_t n = bytes.size() < sizeof guard.reset ? bytes.size() : sizeof guard.reset - 1;
  std::memcpy(guard.reset, bytes.data(), n);
  guard.reset_length = n;
}

void DisarmTerminalGuard() {
  Guard& guard = TheGuard();
  guard.armed.store(false);
  for (int i = 0; i < kSignalCount; ++i) {
    if (guard.installed[i]) {
      sigaction(kGuardedSignals[i], &guard.previous[i], nullptr);
      guard.installed[i] = false;
    }
  }
}

void RestoreTerminalNow() {
  Guard& guard = TheGuard();
  if (!guard.armed.exchange(false)) {
    return;
  }
  if (guard.reset_length > 0) {
    ssize_t ignored = write(guard.fd, guard.reset, guard.reset_length);
    (void)ignored;
  }
  tcsetattr(guard.fd, TCSANOW, &guard.modes);
}

}  // namespace nb

#include "platform/posix/hangup_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nb {
namespace {

void Custom(int) {}

sighandler_t HandlerOf(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

// In a child of its own, since the signals' actions belong to the process:
// the exit status says which check failed (0 for none).
int InChild(int (*checks)()) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(checks());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// What whoever started the door chose stays: an ignored SIGHUP stays
// ignored (nohup), a handler of its own stays, the defaults are taken,
// the blocked signals stay blocked, and all of it goes back at the end.
// The number of the first check that fails, or 0.
int TakenAndKept() {
  signal(SIGHUP, SIG_IGN);
  signal(SIGUSR1, Custom);
  signal(SIGPIPE, SIG_DFL);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  {
    HangupSignals hangup;
    if (HandlerOf(SIGHUP) != SIG_IGN) {
      return 1;
    }
    if (HandlerOf(SIGUSR1) != Custom) {
      return 2;
    }
    if (HandlerOf(SIGTERM) == SIG_DFL || HandlerOf(SIGTERM) == SIG_IGN) {
      return 3;
    }
    if (HandlerOf(SIGPIPE) != SIG_IGN) {
      return 4;
    }
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    if (sigismember(&now, SIGUSR2) != 1 || sigismember(&now, SIGTERM) != 0) {
      return 5;
    }
    raise(SIGHUP);
    if (hangup.requested()) {
      return 6;
    }
    raise(SIGTERM);
    if (!hangup.requested() || hangup.cause() != "SIGTERM") {
      return 7;
    }
  }
  if (HandlerOf(SIGTERM) != SIG_DFL || HandlerOf(SIGPIPE) != SIG_DFL) {
    return 8;
  }
  if (HandlerOf(SIGHUP) != SIG_IGN || HandlerOf(SIGUSR1) != Custom) {
    return 9;
  }
  return 0;
}

TEST(HangupSignalsTest, OnlySignalsAtTheirDefaultAreTaken) {
  EXPECT_EQ(InChild(TakenAndKept), 0);
}

}  // namespace
}  // namespace nb

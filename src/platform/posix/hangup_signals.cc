#include "platform/posix/hangup_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace nb {
namespace {

// Every signal whose default would end the process on the spot, which a
// BBS, a sysop or the system may send a door, is taken as a request to end
// the session.
struct Taken {
  int number;
  const char* name;
};
constexpr Taken kEndingSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
};
constexpr int kEnding = sizeof kEndingSignals / sizeof kEndingSignals[0];
// Ignored, so that the call fails instead: a write to a connection that is
// gone (EPIPE, seen as a lost carrier) and a write past the file-size limit
// (EFBIG, a failed write).
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kIgnored = sizeof kIgnoredSignals / sizeof kIgnoredSignals[0];

// A signal handler can reach nothing but static storage. These are written
// once before the handlers go in and only read (or written with one
// async-signal-safe call) by them.
volatile sig_atomic_t g_signal = 0;  // the first signal that asked, 0 for none
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kEnding + kIgnored] = {};
bool g_installed[kEnding + kIgnored] = {};

void OnEndingSignal(int number) {
  const int saved = errno;
  if (g_signal == 0) {
    g_signal = number;
  }
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}

int SignalAt(int i) {
  return i < kEnding ? kEndingSignals[i].number : kIgnoredSignals[i - kEnding];
}

}  // namespace

HangupSignals::HangupSignals() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
  }
  // Each action goes in at once and the one it replaced is put back where
  // whoever started us chose otherwise: one call a signal instead of a
  // look and a change. Held off meanwhile, a signal that comes is handled
  // by the action left in place, or dropped with an ignore put back.
  sigset_t all;
  sigset_t before;
  sigemptyset(&all);
  for (int i = 0; i < kEnding + kIgnored; ++i) {
    sigaddset(&all, SignalAt(i));
  }
  pthread_sigmask(SIG_BLOCK, &all, &before);
  for (int i = 0; i < kEnding + kIgnored; ++i) {
    struct sigaction action {};
    action.sa_handler = i < kEnding ? OnEndingSignal : SIG_IGN;
    // Every ending signal is held off while one is handled.
    sigemptyset(&action.sa_mask);
    for (const Taken& taken : kEndingSignals) {
      sigaddset(&action.sa_mask, taken.number);
    }
    // Restarted, so that no terminal or file write is cut short; the wake
    // pipe ends an idle wait. A second signal, during the shutdown too,
    // only finds the request already made.
    action.sa_flags = SA_RESTART;
    g_installed[i] = sigaction(SignalAt(i), &action, &g_previous[i]) == 0;
    if (g_installed[i] && g_previous[i].sa_handler != SIG_DFL) {
      sigaction(SignalAt(i), &g_previous[i], nullptr);
      g_installed[i] = false;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

HangupSignals::~HangupSignals() {
  for (int i = 0; i < kEnding + kIgnored; ++i) {
    if (g_installed[i]) {
      sigaction(SignalAt(i), &g_previous[i], nullptr);
      g_installed[i] = false;
    }
  }
  for (int& fd : g_pipe) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

int HangupSignals::wake_fd() const {
  return g_pipe[0];
}

bool HangupSignals::requested() const {
  return g_signal != 0;
}

std::string HangupSignals::cause() const {
  const int number = g_signal;
  for (const Taken& taken : kEndingSignals) {
    if (taken.number == number) {
      return taken.name;
    }
  }
  return {};
}

void HangupSignals::DrainWakeups() {
  char buffer[64];
  while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace nb

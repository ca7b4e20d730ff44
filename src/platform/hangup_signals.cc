#include "platform/hangup_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace nb {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGTERM};

// A signal handler can reach nothing but static storage. These are written
// once before the handlers go in and only read (or written with one
// async-signal-safe call) by them.
volatile sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[2] = {};
bool g_installed[2] = {false, false};

void OnHangup(int) {
  const int saved = errno;
  g_requested = 1;
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

HangupSignals::HangupSignals() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
  }
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    sigaction(kSignals[i], nullptr, &current);
    if (current.sa_handler != SIG_DFL) {
      continue;  // whoever started us chose otherwise
    }
    struct sigaction action {};
    action.sa_handler = OnHangup;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no terminal or file write is cut short; the wake
    // pipe ends an idle wait.
    action.sa_flags = SA_RESTART;
    g_installed[i] = sigaction(kSignals[i], &action, &g_previous[i]) == 0;
  }
}

HangupSignals::~HangupSignals() {
  for (int i = 0; i < 2; ++i) {
    if (g_installed[i]) {
      sigaction(kSignals[i], &g_previous[i], nullptr);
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
  return g_requested != 0;
}

void HangupSignals::DrainWakeups() {
  char buffer[64];
  while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace nb

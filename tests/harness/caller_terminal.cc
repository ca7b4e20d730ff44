/*
 * Plays the remote caller on a pty or socket pair, holding both ends: master_ is the caller's
 * side, slave_ the door's. Bytes read from master_ go to a raw log and to the emulated screen,
 * whose replies, if enabled, are typed back. Nothing is read in the background, so output shows up
 * only when Pump runs, directly or through Type or HangUp.
 */
#include "harness/caller_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace nbtest {

CallerTerminal::CallerTerminal(Kind kind, bool answers)
    : screen_(answers ? std::function<void(std::string_view)>(
                            [this](std::string_view reply) { Type(reply); })
                      : nullptr) {
  if (kind == Kind::kSocket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    }
    master_ = pair[0];
    slave_ = pair[1];
    // Only the caller's end is non-blocking, so that Pump returns once nothing is left to read.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return;
  }
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  path_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Without close-on-exec a program started by the test would inherit copies of both ends, and
  // closing them here would not end the line.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Raw from the start, so that nothing typed before the door opens the
  // line is echoed back or held for a line end.
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
}

CallerTerminal::~CallerTerminal() {
  HangUp();
  if (slave_ >= 0) {
    close(slave_);
  }
}

void CallerTerminal::Type(std::string_view bytes) {
  while (master_ >= 0 && !bytes.empty()) {
    const ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else {
      // The line is full or the write was interrupted. Reading the door's output meanwhile lets a
      // door that is blocked on writing get back to reading its input.
      Pump();
    }
  }
}

std::size_t CallerTerminal::Offer(std::string_view bytes) {
  if (master_ < 0 || bytes.empty()) {
    return 0;
  }
  const ssize_t put = write(master_, bytes.data(), bytes.size());
  return put > 0 ? static_cast<std::size_t>(put) : 0;
}

bool CallerTerminal::Pump() {
  bool any = false;
  char buffer[4096];
  while (master_ >= 0 && reading_) {
    const ssize_t got = read(master_, buffer, sizeof buffer);
    // End of line, nothing waiting and a read error all end the loop alike, so false does not tell
    // them apart.
    if (got <= 0) {
      break;
    }
    received_.append(buffer, static_cast<std::size_t>(got));
    screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    any = true;
  }
  return any;
}

void CallerTerminal::HangUp(bool keep_door_end) {
  if (master_ >= 0) {
    // Takes in what has already arrived, since it is lost once the descriptor is closed.
    // Afterwards the -1 turns Type, Offer and Pump into no-ops.
    Pump();
    close(master_);
    master_ = -1;
  }
  // With the test's hold on the other side gone too, the door's reads end.
  if (slave_ >= 0 && !keep_door_end) {
    close(slave_);
    slave_ = -1;
  }
}

}  // namespace nbtest

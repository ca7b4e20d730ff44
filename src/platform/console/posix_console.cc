#include "platform/console/posix_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace nb {

namespace {

constexpr std::uint8_t kRepaintKey = 12;  // Ctrl-L

bool SameDevice(int a, int b) {
  struct stat sa;
  struct stat sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

}  // namespace

std::int64_t MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PosixConsole::PosixConsole() = default;

PosixConsole::~PosixConsole() {
  Close();
}

std::string PosixConsole::Open(const ConsoleTarget& target, bool caller_line_uses_stdio) {
  Close();
  why_headless_.clear();
  if (!target.problem.empty() || target.kind == ConsoleTarget::Kind::kNone) {
    return target.problem;
  }
  int fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  if (target.kind == ConsoleTarget::Kind::kDevice) {
    do {
      fd = open(target.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return "NBCONSOLE: cannot open " + target.device + ": " + std::strerror(errno) +
             "; running without a local screen";
    }
    if (caller_line_uses_stdio && (SameDevice(fd, STDIN_FILENO) || SameDevice(fd, STDOUT_FILENO))) {
      close(fd);
      return "NBCONSOLE: " + target.device +
             " is the caller's line; running without a local screen";
    }
    owned_fd_ = fd;
    out_fd = fd;
  }
  std::string problem;
  painter_ = CursesPainter::Start(out_fd, &problem);
  if (painter_ == nullptr) {
    Close();
    why_headless_ = problem;
    return "NBCONSOLE: " + problem + "; running without a local screen";
  }
  in_fd_ = fd;
  screen_.SetRows(painter_->ShownRows());
  painter_->Paint(screen_);
  return std::string();
}

void PosixConsole::Close() {
  painter_.reset();
  if (owned_fd_ >= 0) {
    close(owned_fd_);
  }
  owned_fd_ = -1;
  in_fd_ = -1;
}

void PosixConsole::Refresh() {
  if (painter_ != nullptr) {
    // A resize to or from 24 rows changes the rows the screen shows; the
    // status lines follow when they are next drawn.
    screen_.SetRows(painter_->ShownRows());
    painter_->Paint(screen_);
  }
  if (spies_ != nullptr && spies_->attached() > 0) {
    spies_->Publish(screen_);
  }
}

std::string PosixConsole::OfferToSpies(const std::string& host_path, const std::string& group,
                                       EventWaiter& waiter) {
  spies_.reset();
  std::string why;
  spies_ = ConsoleSpies::Listen(host_path, group, waiter, &why, MonotonicMilliseconds);
  return why;
}

void PosixConsole::ServiceSpies() {
  if (spies_ != nullptr) {
    spies_->Service();
  }
}

int PosixConsole::PrepareSpyWait() {
  return spies_ != nullptr ? spies_->PrepareWait() : -1;
}

std::vector<std::string> PosixConsole::TakeSpyNotes() {
  return spies_ != nullptr ? spies_->TakeNotes() : std::vector<std::string>{};
}

bool PosixConsole::ReadInput() {
  while (in_fd_ >= 0) {
    struct pollfd ready = {in_fd_, POLLIN, 0};
    const int seen = poll(&ready, 1, 0);
    if (seen < 0 || (seen > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)) {
      return false;
    }
    if (seen == 0) {
      return true;
    }
    std::uint8_t bytes[256];
    const ssize_t got = read(in_fd_, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      return errno == EAGAIN;
    }
    if (got <= 0) {
      // The terminal went away: no more keys, and no more waking on it.
      in_fd_ = -1;
      return true;
    }
    const std::int64_t now = MonotonicMilliseconds();
    for (ssize_t i = 0; i < got; ++i) {
      // Ctrl-L redraws the sysop's screen; it is the console's own key and
      // never reaches the session.
      if (bytes[i] == kRepaintKey && painter_ != nullptr && !decoder_.sequence_pending()) {
        painter_->RequestRepaint();
        continue;
      }
      decoder_.Feed(bytes[i], now);
    }
    if (static_cast<std::size_t>(got) < sizeof bytes) {
      return true;
    }
  }
  return true;
}

void PosixConsole::NoteInputSeen(bool ready) {
  input_read_ = !ready || ReadInput();
}

namespace {

// Sleeps until `deadline` on the monotonic clock (steady_clock's), to the
// nanosecond: a pause counted in whole milliseconds from a reading cut to
// the millisecond ended up to one early.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  const auto since_epoch = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const struct timespec until = {
      static_cast<time_t>(seconds.count()),
      static_cast<long>(std::chrono::nanoseconds(since_epoch - seconds).count())};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// The milliseconds poll waits to reach `deadline`: rounded up, so that a
// wait that times out has reached it.
int PollTimeoutUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

void PosixConsole::SleepWatchingInput(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (int left = milliseconds; left > 0; left = PollTimeoutUntil(deadline)) {
    if (in_fd_ < 0) {
      SleepUntil(deadline);
      return;
    }
    struct pollfd input = {in_fd_, POLLIN, 0};
    const int seen = poll(&input, 1, left);
    if (seen == 0) {
      input_read_ = true;
      return;
    }
    if (seen > 0) {
      // Read as before the pause's watch: after it, so that the pause's
      // length and an escape sequence's timing stay as they were.
      input_read_ = false;
      SleepUntil(deadline);
      return;
    }
  }
}

bool PosixConsole::KeyWaiting() {
  if (!input_read_) {
    ReadInput();
  }
  // New spies are taken when the wait wakes for them.
  if (spies_ != nullptr && spies_->attached() > 0) {
    spies_->ReadKeys();
  }
  return KeyDecoded();
}

// A spy's keys count as the keyboard's.
bool PosixConsole::KeyDecoded() {
  if (spies_ != nullptr && spies_->KeyWaiting()) {
    return true;
  }
  decoder_.Expire(MonotonicMilliseconds());
  return decoder_.KeyReady();
}

std::uint8_t PosixConsole::ReadKey() {
  if (!KeyWaiting()) {
    return 0;
  }
  // Both bytes of an extended key come from one source.
  const bool from_spy = spy_scan_code_due_ || !decoder_.KeyReady();
  if (!from_spy) {
    return decoder_.TakeKey();
  }
  const std::uint8_t key = spies_->ReadKey();
  spy_scan_code_due_ = key == 0 && !spy_scan_code_due_;
  return key;
}

std::uint8_t PosixConsole::PeekKey() {
  // The scan code of a spy's extended key is part of that key.
  if (!KeyWaiting() || spy_scan_code_due_) {
    return 0;
  }
  return decoder_.KeyReady() ? decoder_.PeekKey() : spies_->PeekKey();
}

int PosixConsole::MillisecondsUntilKeyDeadline() const {
  if (!decoder_.sequence_pending()) {
    return -1;
  }
  const std::int64_t left = decoder_.deadline_ms() - MonotonicMilliseconds();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace nb

#include "harness/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nbtest {
namespace {

// Without a pidfd the end of the child is noticed by polling this often.
constexpr int kReapPollMs = 10;
// After the child has ended, how long its descendants may keep the pty open
// before the session stops waiting for the hang-up.
constexpr auto kHangUpGrace = std::chrono::milliseconds(200);

int MillisecondsUntil(Deadline deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string SysError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::map<std::string, std::string> ChildEnvironment(const SessionOptions& options) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals != std::string_view::npos) {
      env[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
  }
  // ncurses takes LINES and COLUMNS over the window size, and LC_ALL over LANG.
  env.erase("LINES");
  env.erase("COLUMNS");
  env.erase("LC_ALL");
  // The door's own settings come from the test alone, never from the shell
  // that runs the tests.
  std::erase_if(env, [](const auto& entry) {
    const std::string& name = entry.first;
    return name == "NBLINE" || name == "NBCONSOLE" || name == "NBIRQID" || name == "NBBASEID" ||
           name.starts_with("NBDRIVE_");
  });
  env["TERM"] = options.term;
  env["LANG"] = options.lang;
  for (const auto& [name, value] : options.env) {
    env[name] = value;
  }
  for (const auto& name : options.unset_env) {
    env.erase(name);
  }
  return env;
}

// What the child reports through the exec pipe when it cannot start.
struct StartFailure {
  int stage;  // kChdirFailed or kExecFailed
  int error;
};
constexpr int kChdirFailed = 1;
constexpr int kExecFailed = 2;
// Descriptors above this are not looked at when the child starts clean.
constexpr int kMostDescriptors = 1024;

[[noreturn]] void ChildFails(int pipe_fd, int stage) {
  StartFailure failure{stage, errno};
  ssize_t ignored = write(pipe_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.signal != 0) {
    return out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
  }
  return out << "exit code " << status.code;
}

std::string KeySequence(Key key, KeyEncoding encoding) {
  const int n = static_cast<int>(key) + 1;  // 1 for F1
  if (n <= 4 && encoding == KeyEncoding::kXterm) {
    return std::string("\x1bO") + static_cast<char>('P' + n - 1);
  }
  if (n <= 4 && encoding == KeyEncoding::kVt220) {
    return "\x1b[" + std::to_string(10 + n) + "~";
  }
  if (n <= 5 && encoding == KeyEncoding::kLinuxConsole) {
    return std::string("\x1b[[") + static_cast<char>('A' + n - 1);
  }
  // F5..F10 are the same everywhere: 15, then 17 to 21 (16 was skipped).
  static constexpr int kCodes[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21};
  return "\x1b[" + std::to_string(kCodes[n - 1]) + "~";
}

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)), screen_([this](std::string_view bytes) { Reply(bytes); }) {
  Start();
}

PtySession::~PtySession() {
  if (running()) {
    Kill(SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) {
    close(master_);
  }
  if (pidfd_ >= 0) {
    close(pidfd_);
  }
}

void PtySession::Start() {
  // Everything the child needs is built before the fork: after it, the child
  // may only make async-signal-safe calls.
  std::vector<std::string> args{options_.program};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env_entries;
  for (const auto& [name, value] : ChildEnvironment(options_)) {
    env_entries.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : env_entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  const char* dir = options_.working_dir.empty() ? nullptr : options_.working_dir.c_str();

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    throw std::runtime_error(SysError("pipe2", errno));
  }
  winsize size{};
  size.ws_row = VtermScreen::kRows;
  size.ws_col = VtermScreen::kColumns;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    throw std::runtime_error(SysError("forkpty", error));
  }
  if (pid_ == 0) {
    // The test runner's signal mask and ignored signals must not leak into
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (dir != nullptr && chdir(dir) != 0) {
      ChildFails(report[1], kChdirFailed);
    }
    for (const auto& [resource, value] : options_.limits) {
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      setrlimit(resource, &limit);
    }
    for (const auto& [from, to] : options_.descriptors) {
      if (from == to) {
        fcntl(to, F_SETFD, 0);
      } else if (dup2(from, to) < 0) {
        ChildFails(report[1], kExecFailed);
      }
    }
    // Nothing else of the test's (or of the test runner's) reaches the
    // program: it starts with only what a BBS would hand it.
    for (int fd = 3; fd < kMostDescriptors; ++fd) {
      const bool handed = std::any_of(options_.descriptors.begin(), options_.descriptors.end(),
                                      [fd](const auto& pair) { return pair.second == fd; });
      if (!handed && fd != report[1]) {
        close(fd);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    ChildFails(report[1], kExecFailed);
  }

  close(report[1]);
  // Other sessions' children must not hold this pty open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  StartFailure failure{};
  ssize_t got;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    Reap(true);
    close(master_);
    master_ = -1;
    std::string what = failure.stage == kChdirFailed
                           ? "cannot enter " + options_.working_dir + " for " + options_.program
                           : "cannot run " + options_.program;
    throw std::runtime_error(SysError(what, failure.error));
  }
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

void PtySession::Type(std::string_view bytes) {
  const Deadline deadline = In(kWaitLimit);
  while (!bytes.empty() && master_ >= 0) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      // The program is not reading its keyboard; keep its output flowing
      // while waiting for room.
      if (Clock::now() >= deadline) {
        throw std::runtime_error("typing blocked: " + options_.program +
                                 " does not read its keyboard\n" + Describe());
      }
      WaitReadable(deadline, true);
      ReadAvailable();
    } else {
      throw std::runtime_error(SysError("typing to " + options_.program, errno) + "\n" +
                               Describe());
    }
  }
}

void PtySession::HangUp() {
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
  }
  output_ended_ = true;
}

void PtySession::TypeKey(Key key, KeyEncoding encoding) {
  Type(KeySequence(key, encoding));
}

bool PtySession::ReadAvailable() {
  bool any = false;
  char buffer[4096];
  while (!output_ended_) {
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      screen_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
      if (keep_transcript_) {
        transcript_.append(buffer, static_cast<size_t>(got));
      }
      any = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      break;
    } else {
      // EIO (or end of file): the last holder of the terminal side is gone.
      output_ended_ = true;
    }
  }
  return any;
}

void PtySession::WaitReadable(Deadline deadline, bool want_write) {
  pollfd fds[2];
  nfds_t count = 0;
  if (!output_ended_) {
    fds[count++] = pollfd{master_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
  }
  const bool watch_child = running() && pidfd_ >= 0;
  if (watch_child) {
    fds[count++] = pollfd{pidfd_, POLLIN, 0};
  }
  int timeout = MillisecondsUntil(deadline);
  if (running() && pidfd_ < 0 && timeout > kReapPollMs) {
    timeout = kReapPollMs;
  }
  if (count == 0 && !running()) {
    return;  // nothing left that could happen
  }
  if (poll(fds, count, timeout) > 0 && watch_child && fds[count - 1].revents != 0) {
    Reap(false);
  }
  if (pidfd_ < 0) {
    Reap(false);
  }
}

bool PtySession::Pump(Deadline deadline) {
  if (ReadAvailable()) {
    return true;
  }
  while (!output_ended_ && Clock::now() < deadline) {
    WaitReadable(deadline, false);
    if (ReadAvailable()) {
      return true;
    }
  }
  return false;
}

void PtySession::PumpUntil(Deadline deadline) {
  while (Clock::now() < deadline) {
    if (output_ended_) {
      // Nothing more can be read; wait out the time for the child alone.
      WaitReadable(deadline, false);
      if (!running()) {
        return;
      }
    } else {
      Pump(deadline);
    }
  }
}

::testing::AssertionResult PtySession::WaitForText(std::string_view text, Deadline deadline) {
  const Deadline start = Clock::now();
  for (;;) {
    if (screen_.Contains(text)) {
      return ::testing::AssertionSuccess();
    }
    if (output_ended_) {
      WaitForExit(In(kHangUpGrace));  // so that the message can say how it ended
      return ::testing::AssertionFailure()
             << "\"" << text << "\" did not appear before the output of " << options_.program
             << " ended\n"
             << Describe();
    }
    if (Clock::now() >= deadline) {
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      return ::testing::AssertionFailure()
             << "\"" << text << "\" did not appear within " << waited.count() << " ms\n"
             << Describe();
    }
    Pump(deadline);
  }
}

std::optional<ExitStatus> PtySession::WaitForExit(Deadline deadline) {
  for (;;) {
    Reap(false);
    if (status_) {
      // Take in all it wrote; descendants may hold the pty a moment longer.
      const Deadline grace = In(kHangUpGrace);
      while (!output_ended_ && Pump(grace)) {
      }
      return status_;
    }
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
    WaitReadable(deadline, false);
    ReadAvailable();
  }
}

::testing::AssertionResult PtySession::ExitsWith(int code, Deadline deadline) {
  auto status = WaitForExit(deadline);
  if (!status) {
    return ::testing::AssertionFailure()
           << options_.program << " still runs; expected it to end with exit code " << code << "\n"
           << Describe();
  }
  if (*status != ExitStatus::Exited(code)) {
    return ::testing::AssertionFailure() << "expected exit code " << code << "\n" << Describe();
  }
  return ::testing::AssertionSuccess();
}

void PtySession::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Kill(int signal) {
  if (!running()) {
    return;
  }
  // The child leads its own session and process group; take its children too.
  if (kill(-pid_, signal) != 0) {
    kill(pid_, signal);
  }
}

std::string PtySession::Describe() const {
  std::ostringstream out;
  out << options_.program << " (pid " << pid_;
  if (!options_.working_dir.empty()) {
    out << ", in " << options_.working_dir;
  }
  out << ") ";
  if (status_) {
    out << "ended with " << *status_;
  } else {
    out << "is running";
  }
  out << "; screen:\n" << screen_.Dump();
  return out.str();
}

double PtySession::CpuSeconds() const {
  if (status_.has_value() || pid_ <= 0) {
    return cpu_at_end_;
  }
  // Fields 14 and 15 of the stat line, after the name in parentheses
  // (which may hold spaces): user and system time in clock ticks.
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return 0;
  }
  std::istringstream fields(line.substr(name_end + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) {
    fields >> skipped;
  }
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void PtySession::Reap(bool block) {
  if (status_ || pid_ <= 0) {
    return;
  }
  int raw = 0;
  rusage usage{};
  pid_t got;
  do {
    got = wait4(pid_, &raw, block ? 0 : WNOHANG, &usage);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) {
    return;
  }
  cpu_at_end_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (WIFSIGNALED(raw)) {
    status_ = ExitStatus::Killed(WTERMSIG(raw));
  } else {
    status_ = ExitStatus::Exited(WEXITSTATUS(raw));
  }
}

void PtySession::Reply(std::string_view bytes) {
  // Best effort, as a terminal's answer would be: when the program has left
  // a full buffer of keys unread, the answer is dropped rather than blocking.
  if (master_ >= 0 && !output_ended_) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }
}

}  // namespace nbtest

#include "pty_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "bench_tree.h"

namespace nbbench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPositionRequest = "\x1b[6n";
// Where a UTF-8 terminal leaves the cursor after the door's probe: one
// column past the accented letter, which is one cell wide there.
constexpr std::string_view kPositionReport = "\x1b[1;2R";
constexpr auto kLimit = std::chrono::seconds(10);

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: the pty as its terminal and its only descriptors, then
// the program. Only async-signal-safe calls from here on.
[[noreturn]] void StartChild(int slave, const char* directory, char** argv, char** envp,
                             bool trace) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    close(fd);
  }
  if (chdir(directory) != 0) {
    _exit(126);
  }
  if (trace) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

// One started program and what has been read of it.
class Reading {
 public:
  Reading(const StartCommand& command, bool trace) : trace_(trace) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int slave = -1;
    openpty(&master_, &slave, nullptr, nullptr, &size);
    std::vector<std::string> args = {command.program};
    args.insert(args.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env = command.env;
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    if (trace_) {
      sigset_t child;
      sigemptyset(&child);
      sigaddset(&child, SIGCHLD);
      sigprocmask(SIG_BLOCK, &child, &saved_mask_);
      signals_ = signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      StartChild(slave, command.directory.c_str(), argv.data(), envp.data(), trace_);
    }
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (trace_) {
      int status = 0;
      waitpid(pid_, &status, __WALL);  // its stop before the exec
      ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                 PTRACE_O_TRACEVFORK);
      ptrace(PTRACE_SYSCALL, pid_, nullptr, nullptr);
    }
  }
  ~Reading() {
    close(master_);
    if (trace_) {
      close(signals_);
      sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    }
  }

  FirstScreen WaitFor(std::string_view text) {
    const auto deadline = start_ + kLimit;
    while (!result_.shown && !ended_ && Clock::now() < deadline) {
      Step(10);
      if (!result_.shown && output_.find(text) != std::string::npos) {
        Shown();
      }
    }
    return result_;
  }

  void End(int signal) {
    kill(pid_, signal);
    const auto deadline = Clock::now() + kLimit;
    while (!ended_) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
      }
      Step(10);
    }
  }

  // The program's whole run time, once it has ended.
  double CpuAtEndMs() const {
    const auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage_.ru_utime) + ms(usage_.ru_stime);
  }

 private:
  void Shown() {
    result_.shown = true;
    result_.wall_ms = Milliseconds(Clock::now() - start_);
    result_.cpu_ms = static_cast<double>(RunNanoseconds(pid_)) / 1e6;
    result_.output = output_;
    result_.calls = calls_at_last_write_;
  }

  // Waits up to `ms` for output or a stop, then takes what came.
  void Step(int ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {signals_, POLLIN, 0}};
    poll(fds, trace_ ? 2 : 1, ms);
    ReadOutput();
    if (trace_) {
      signalfd_siginfo info;
      while (read(signals_, &info, sizeof info) > 0) {
      }
      TakeStops();
    } else if (wait4(pid_, nullptr, WNOHANG, &usage_) == pid_) {
      ended_ = true;
    }
  }

  void ReadOutput() {
    char buffer[4096];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t request = output_.find(kPositionRequest, answered_);
    if (request != std::string::npos) {
      answered_ = request + kPositionRequest.size();
      (void)write(master_, kPositionReport.data(), kPositionReport.size());
    }
  }

  void TakeStops() {
    int status = 0;
    pid_t tid;
    rusage usage{};
    // Any child: the program's threads and children are traced too. No
    // other child of the bench runs while starts are measured.
    while ((tid = wait4(-1, &status, __WALL | WNOHANG, &usage)) > 0) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        if (tid == pid_) {
          ended_ = true;
          usage_ = usage;
        }
        continue;
      }
      int deliver = 0;
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        CountCall(tid);
      } else if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) {
        deliver = WSTOPSIG(status);  // a signal of its own, passed on
      }
      ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
  }

  void CountCall(pid_t tid) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY || result_.shown) {
      return;
    }
    const long number = static_cast<long>(info.entry.nr);
    ++calls_;
    ++result_.calls_by_number[number];
    const bool to_terminal = info.entry.args[0] <= 2;
    if (to_terminal && (number == SYS_write || number == SYS_writev)) {
      calls_at_last_write_ = calls_;
    }
  }

  bool trace_;
  int master_ = -1;
  int signals_ = -1;
  sigset_t saved_mask_{};
  pid_t pid_ = -1;
  Clock::time_point start_;
  std::string output_;
  std::size_t answered_ = 0;
  bool ended_ = false;
  rusage usage_{};
  long calls_ = 0;
  long calls_at_last_write_ = 0;
  FirstScreen result_;
};

struct CallName {
  long number;
  const char* name;
};

#define NB_CALL(name) \
  { SYS_##name, #name }
constexpr CallName kCallNames[] = {
    NB_CALL(read),
    NB_CALL(write),
    NB_CALL(openat),
    NB_CALL(close),
    NB_CALL(newfstatat),
    NB_CALL(fstat),
    NB_CALL(statx),
    NB_CALL(getdents64),
    NB_CALL(lseek),
    NB_CALL(pread64),
    NB_CALL(pwrite64),
    NB_CALL(mmap),
    NB_CALL(munmap),
    NB_CALL(mprotect),
    NB_CALL(brk),
    NB_CALL(ioctl),
    NB_CALL(fcntl),
    NB_CALL(rt_sigaction),
    NB_CALL(rt_sigprocmask),
    NB_CALL(readlinkat),
    NB_CALL(faccessat),
    NB_CALL(faccessat2),
    NB_CALL(getcwd),
    NB_CALL(execve),
    NB_CALL(uname),
    NB_CALL(getpid),
    NB_CALL(getuid),
    NB_CALL(geteuid),
    NB_CALL(getgid),
    NB_CALL(getegid),
    NB_CALL(ppoll),
    NB_CALL(socket),
    NB_CALL(bind),
    NB_CALL(listen),
    NB_CALL(connect),
    NB_CALL(inotify_init1),
    NB_CALL(inotify_add_watch),
    NB_CALL(clock_gettime),
    NB_CALL(clock_nanosleep),
    NB_CALL(writev),
    NB_CALL(set_tid_address),
    NB_CALL(set_robust_list),
    NB_CALL(rseq),
    NB_CALL(prlimit64),
    NB_CALL(getrandom),
    NB_CALL(futex),
    NB_CALL(mkdirat),
    NB_CALL(unlinkat),
    NB_CALL(renameat2),
    NB_CALL(utimensat),
    NB_CALL(fsync),
    NB_CALL(fdatasync),
    NB_CALL(ftruncate),
    NB_CALL(dup3),
    NB_CALL(pipe2),
    NB_CALL(umask),
    NB_CALL(exit_group),
    NB_CALL(sysinfo),
    NB_CALL(fchmod),
#ifdef SYS_open
    NB_CALL(open),
    NB_CALL(stat),
    NB_CALL(lstat),
    NB_CALL(access),
    NB_CALL(poll),
    NB_CALL(readlink),
    NB_CALL(arch_prctl),
    NB_CALL(getdents),
    NB_CALL(dup2),
    NB_CALL(pipe),
#endif
};
#undef NB_CALL

}  // namespace

FirstScreen ReadFirstScreen(const StartCommand& command, std::string_view text, bool trace,
                            int end_signal) {
  Reading reading(command, trace);
  FirstScreen screen = reading.WaitFor(text);
  reading.End(end_signal);
  // One that ended before the reader looked at it (a trivial program)
  // has its whole run time counted.
  if (screen.shown && screen.cpu_ms <= 0) {
    screen.cpu_ms = reading.CpuAtEndMs();
  }
  return screen;
}

std::string SystemCallName(long number) {
  for (const CallName& call : kCallNames) {
    if (call.number == number) {
      return call.name;
    }
  }
  return "#" + std::to_string(number);
}

std::string MostFrequentCalls(const std::map<long, long>& calls, std::size_t count) {
  std::vector<std::pair<long, long>> by_count;
  for (const auto& [number, times] : calls) {
    by_count.emplace_back(times, number);
  }
  std::sort(by_count.rbegin(), by_count.rend());
  std::string text;
  for (std::size_t i = 0; i < std::min(count, by_count.size()); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(by_count[i].first) + " " +
            SystemCallName(by_count[i].second);
  }
  return text;
}

}  // namespace nbbench

// The least a terminal does to show a program's first screen: start it on a
// pty of its own as its controlling terminal, read what it writes until a
// text stands in it, and answer a cursor position request as a UTF-8
// terminal would. No screen is emulated and nothing else is read, so that a
// start measured through it costs what the program costs; the harness's
// sessions add a millisecond of their own to every start.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nbbench {

struct StartCommand {
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::string directory;          // where it starts
  std::vector<std::string> env;   // its whole environment, NAME=value
};

struct FirstScreen {
  bool shown = false;  // false: the program ended or 10 s passed first
  double wall_ms = 0;  // from before the fork to the read that showed the text
  double cpu_ms = 0;   // the program's run time by then (schedstat)
  std::string output;  // what it wrote up to the read that showed the text
  // Traced starts only: the system calls up to the write that showed the
  // text (from the exec on), and how many of each by number.
  long calls = 0;
  std::map<long, long> calls_by_number;
};

// Starts `command`, waits for `text` in its output, then ends it with
// `end_signal` and waits for its end (SIGKILL after 10 s). With `trace`,
// every system call it makes is counted through ptrace; the times are then
// no measure.
FirstScreen ReadFirstScreen(const StartCommand& command, std::string_view text, bool trace,
                            int end_signal = SIGTERM);

// "openat" for the number of openat on this machine; "#N" for one this
// table lacks.
std::string SystemCallName(long number);

// The most frequent calls, "120 newfstatat, 80 getdents64, ...".
std::string MostFrequentCalls(const std::map<long, long>& calls, std::size_t count);

}  // namespace nbbench

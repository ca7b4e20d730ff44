// idle_cpu: how much processor an idle node takes. Starts the door (or any
// program) on a pty in a throw-away BBS tree in local mode, lets it settle,
// then measures the CPU time it uses over a stretch of wall time and prints
// it as a percentage of one core. A node waiting for input should be near 0.
//
//   idle_cpu [SECONDS] [--program PATH] [--wait-for TEXT] [--copy SRC=REL]...
//
// SECONDS defaults to 30. --wait-for waits up to 3 s for TEXT to show before
// measuring (otherwise 3 s pass). --copy puts a file into the tree, REL being
// its path under the tree's root (for example DATA/NTRBPRO.DAT).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/bbs_tree.h"
#include "harness/pty_session.h"

namespace {

using namespace std::chrono_literals;

struct Arguments {
  std::string program = NATTERBY_PATH;
  std::string wait_for;
  int seconds = 30;
  std::vector<std::pair<std::string, std::string>> copies;  // source, relative target
};

[[noreturn]] void Usage(const std::string& complaint) {
  std::cerr << "idle_cpu: " << complaint << "\n"
            << "usage: idle_cpu [SECONDS] [--program PATH] [--wait-for TEXT] [--copy SRC=REL]...\n";
  std::exit(2);
}

Arguments ParseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage(arg + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--program") {
      args.program = value();
    } else if (arg == "--wait-for") {
      args.wait_for = value();
    } else if (arg == "--copy") {
      std::string copy_arg = value();
      auto equals = copy_arg.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == copy_arg.size()) {
        Usage("--copy wants SRC=REL, got " + copy_arg);
      }
      args.copies.emplace_back(copy_arg.substr(0, equals), copy_arg.substr(equals + 1));
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      args.seconds = std::atoi(arg.c_str());
      if (args.seconds <= 0) {
        Usage("SECONDS must be at least 1");
      }
    } else {
      Usage("unknown argument " + arg);
    }
  }
  return args;
}

// User plus system time of a process in clock ticks, from /proc/PID/stat;
// nullopt when the process is gone.
std::optional<long long> CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) {
    return std::nullopt;
  }
  // The command name in parentheses may hold blanks; fields count from after it.
  auto close = stat.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> field;
  for (std::string word; fields >> word;) {
    field.push_back(word);
  }
  // field[0] is the state (field 3 of the file); utime and stime are 14 and 15.
  if (field.size() < 13) {
    return std::nullopt;
  }
  return std::stoll(field[11]) + std::stoll(field[12]);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Usage("cannot read " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Measure(const Arguments& args) {
  nbtest::BbsTree tree;
  nbtest::DoorSys door;  // local mode: line 1 is COM0:
  tree.SetUpNode(door);
  tree.InstallData(NB_SHIPPED_DATA_DIR);
  for (const auto& [source, target] : args.copies) {
    tree.WriteFile(target, ReadWhole(source));
  }

  nbtest::SessionOptions options = tree.DoorSession(door.node, args.program);
  options.env["NBCONSOLE"] = "stdio";
  nbtest::PtySession session(options);
  // Past the welcome screen's pause into the main loop, which is what an
  // idle node spends its time in.
  if (session.WaitForText("-- More --", nbtest::In(3s))) {
    session.Type("\r");
  }
  if (args.wait_for.empty()) {
    session.PumpUntil(nbtest::In(3s));
  } else if (!session.WaitForText(args.wait_for, nbtest::In(3s))) {
    std::cerr << "idle_cpu: \"" << args.wait_for << "\" not shown within 3 s; measuring anyway\n";
  }
  if (!session.running() || !CpuTicks(session.pid())) {
    std::cerr << "idle_cpu: the program ended before the measurement\n" << session.Describe();
    return 1;
  }

  const auto start_ticks = *CpuTicks(session.pid());
  const auto start = nbtest::Clock::now();
  // Output is read throughout so that a program that writes is never held
  // up by a full pty; reading costs the harness, not the program.
  session.PumpUntil(start + std::chrono::seconds(args.seconds));
  const auto end_ticks = CpuTicks(session.pid());
  const std::chrono::duration<double> wall = nbtest::Clock::now() - start;
  if (!end_ticks || !session.running()) {
    std::cerr << "idle_cpu: the program ended during the measurement\n" << session.Describe();
    return 1;
  }

  const long hertz = sysconf(_SC_CLK_TCK);
  const long long used = *end_ticks - start_ticks;
  const double cpu_seconds = static_cast<double>(used) / static_cast<double>(hertz);
  std::printf("%s while idle: %.2f%% of one core (%lld ticks of 1/%ld s in %.1f s)\n",
              std::filesystem::path(args.program).filename().c_str(),
              100.0 * cpu_seconds / wall.count(), used, hertz, wall.count());

  // F10 throws the caller out; a program that does not end is killed.
  session.TypeKey(nbtest::Key::kF10);
  if (auto status = session.WaitForExit(nbtest::In(5s))) {
    std::cout << "ended after F10 with " << *status << "\n";
  } else {
    session.Kill(SIGTERM);
    auto killed = session.WaitForExit(nbtest::In(2s));
    std::cout << "did not end after F10; terminated" << (killed ? "" : " (then killed on exit)")
              << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args = ParseArguments(argc, argv);
  try {
    return Measure(args);
  } catch (const std::exception& error) {
    std::cerr << "idle_cpu: " << error.what() << "\n";
    return 1;
  }
}

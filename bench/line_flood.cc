// line_flood: what a caller who sends far faster than the line's rate
// costs a node. One door on COM1, the caller at the far end of a pty, in
// the chat; then the caller sends random keys (letters, blanks, Enter) as
// fast as asked for a while, and the door's CPU and the bytes the line
// took are printed. The door reads no faster than the DOOR.SYS rate: what
// comes faster waits in the kernel.
//
//   line_flood [--rate BPS] [--send BYTES_PER_SECOND] [--seconds S] [--program PATH]
//
// The defaults: a 9600-bps line fed 1 MB a second for 10 seconds, the
// natterby of this build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "bench_tree.h"
#include "config/door_sys_format.h"
#include "harness/bbs_tree.h"
#include "harness/caller_terminal.h"
#include "harness/pty_session.h"

namespace {

using namespace std::chrono_literals;

struct Options {
  std::string program = NATTERBY_PATH;
  int rate = 9600;
  long send = 1'000'000;
  int seconds = 10;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--program") {
      options->program = argv[i + 1];
      continue;
    }
    const long value = std::atol(argv[i + 1]);
    if (value <= 0) {
      return false;
    }
    if (flag == "--rate") {
      options->rate = static_cast<int>(value);
    } else if (flag == "--send") {
      options->send = value;
    } else if (flag == "--seconds") {
      options->seconds = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// Keys a caller's program might throw: letters and blanks, now and then
// Enter, so that lines are composed and offered to the chat.
std::string RandomKeys(std::size_t n, std::mt19937& random) {
  static constexpr char kKeys[] = "abcdefghijklmnopqrstuvwxyz    ABCDEFGHIJ0123456789.,\r";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kKeys - 2);
  std::string keys(n, ' ');
  for (char& key : keys) {
    key = kKeys[pick(random)];
  }
  return keys;
}

bool WaitFor(nbtest::CallerTerminal& caller, nbtest::PtySession& door, const std::string& text) {
  const auto deadline = nbtest::In(10s);
  while (!caller.screen().Contains(text)) {
    if (nbtest::Clock::now() >= deadline) {
      return false;
    }
    caller.Pump();
    door.Pump();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

int Run(const Options& options) {
  nbtest::BbsTree tree;
  tree.InstallData(NB_SHIPPED_DATA_DIR);
  nbbench::StoreReturningCallers(tree, 1);
  nbtest::CallerTerminal caller;
  nbtest::DoorSys door;
  door.com_port = "COM1:";
  door.name = "CALLER 1";
  door.lines[nb::door_sys::kLockedRate] = std::to_string(options.rate);
  tree.SetUpNode(door);
  nbtest::SessionOptions session_options = tree.DoorSession(1, options.program);
  session_options.env["NBCONSOLE"] = "none";
  session_options.env["NBLINE"] = caller.line_path();
  nbtest::PtySession session(session_options);
  if (!WaitFor(caller, session, "-- More --")) {
    std::printf("line_flood: the door did not start\n%s", session.Describe().c_str());
    return 1;
  }
  caller.Type("\r");
  if (!WaitFor(caller, session, "You are in the main channel.")) {
    std::printf("line_flood: the caller did not reach the chat\n%s",
                caller.screen().Dump().c_str());
    return 1;
  }

  std::mt19937 random(1993);
  const std::string keys = RandomKeys(1 << 16, random);
  const long long cpu_start = nbbench::RunNanoseconds(session.pid());
  const auto start = nbtest::Clock::now();
  long long offered = 0;
  long long taken = 0;
  // The kernel's buffer fills first; the second half shows the pace.
  long long taken_at_half = -1;
  std::size_t at = 0;
  while (nbtest::Clock::now() - start < std::chrono::seconds(options.seconds)) {
    const std::chrono::duration<double> elapsed = nbtest::Clock::now() - start;
    if (taken_at_half < 0 && elapsed.count() >= options.seconds / 2.0) {
      taken_at_half = taken;
    }
    const long long due = static_cast<long long>(elapsed.count() * options.send);
    while (offered < due) {
      const std::size_t n =
          std::min<std::size_t>(static_cast<std::size_t>(due - offered), keys.size() - at);
      offered += static_cast<long long>(n);
      const std::size_t put = caller.Offer(std::string_view(keys).substr(at, n));
      taken += static_cast<long long>(put);
      at = (at + n) % keys.size();
      if (put < n) {
        break;  // the kernel's buffer is full: the rest is dropped
      }
    }
    caller.Pump();
    std::this_thread::sleep_for(1ms);
  }
  const std::chrono::duration<double> wall = nbtest::Clock::now() - start;
  const long long cpu = nbbench::RunNanoseconds(session.pid()) - cpu_start;
  if (!session.running()) {
    std::printf("line_flood: the door ended during the flood\n%s", session.Describe().c_str());
    return 1;
  }
  std::printf("line_flood: a %d-bps line fed %ld bytes a second for %.1f s\n", options.rate,
              options.send, wall.count());
  std::printf("  door CPU                         %.2f%% of one core\n",
              100.0 * static_cast<double>(cpu) / 1e9 / wall.count());
  std::printf("  bytes the line took, a second    %.0f in the second half (the line's rate: %d)\n",
              static_cast<double>(taken - std::max(taken_at_half, 0LL)) /
                  (wall.count() - options.seconds / 2.0),
              options.rate / 10);
  std::printf("  the caller still connected       %s\n", session.running() ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: line_flood [--rate BPS] [--send BYTES_PER_SECOND] [--seconds S] "
                 "[--program PATH]\n");
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "line_flood: %s\n", error.what());
    return 1;
  }
}

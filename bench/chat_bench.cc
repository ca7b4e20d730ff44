// chat_bench: what N real doors cost and how fast they answer, measured
// from outside on ptys in a throw-away BBS tree (NODEREC 250, STRMLEN 256).
// Each figure is printed beside a baseline measured in the same run.
//
//   chat_bench [--nodes 10,50,250] [--seconds 60] [--lines 200] [--keys 500]
//
// For each N: idle cost (CPU of all nodes as a fraction of one core, and
// wakeups per node and second), chat load (all in one channel, one node
// posting a line every 100 ms), line latency (Enter on one node to the text
// on every other screen), keystroke latency in a private chat and how many
// other nodes woke for it, memory per node, and start-up time. Once: ring
// throughput with 16 writers and 4 readers, and a locked append against a
// 256-byte pwrite.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"
#include "config/settings.h"
#include "harness/bbs_tree.h"
#include "harness/pty_session.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "platform/posix_platform.h"
#include "shared/message_file.h"

namespace {

using namespace std::chrono_literals;
using nbtest::BbsTree;
using nbtest::Clock;
using nbtest::DoorSys;
using nbtest::PtySession;

struct Options {
  std::vector<int> nodes = {10, 50, 250};
  int seconds = 60;
  int lines = 200;
  int keys = 500;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long long Wakeups(pid_t pid) {
  return nbbench::ProcNumber(pid, "status", "voluntary_ctxt_switches:") +
         nbbench::ProcNumber(pid, "status", "nonvoluntary_ctxt_switches:");
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  return values[at];
}

void Print(const std::string& figure, const std::string& value, const std::string& baseline) {
  std::printf("  %-44s %-26s (baseline: %s)\n", figure.c_str(), value.c_str(), baseline.c_str());
  std::fflush(stdout);
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// A tree with N nodes whose callers were all here before (no first visit).
class Tree {
 public:
  explicit Tree(int nodes) {
    tree_.InstallData(NB_SHIPPED_DATA_DIR);
    nbbench::StoreReturningCallers(tree_, nodes);
    // Once for all: rewriting it while other nodes start would let them
    // read half a file.
    // One caller posts ten lines a second here: no posting limit.
    tree_.WriteConfig({"NODEREC  250", "STRMLEN  256", "MSGREC   1000", "POSTRATE 0"});
  }
  static std::string Name(int n) { return nbbench::CallerName(n); }
  std::unique_ptr<PtySession> Start(int node) {
    DoorSys door;
    door.node = node;
    door.name = "CALLER " + std::to_string(node);
    tree_.WriteDoorSys(door);
    tree_.WriteUserInfo(door);
    nbtest::SessionOptions options = tree_.DoorSession(node, NATTERBY_PATH);
    options.env["NBCONSOLE"] = "stdio";
    return std::make_unique<PtySession>(options);
  }
  BbsTree& tree() { return tree_; }

 private:
  BbsTree tree_;
};

class Nodes {
 public:
  explicit Nodes(Tree& tree, int n) {
    for (int node = 1; node <= n; ++node) {
      doors_.push_back(tree.Start(node));
    }
    // Past the welcome's pause on every node.
    for (auto& door : doors_) {
      if (!WaitFor(*door, "-- More --", 60s)) {
        std::fprintf(stderr, "chat_bench: no welcome\n%s", door->Describe().c_str());
      }
      door->Type("\r");
    }
    // Every node's record in the node file says it is in a channel (its
    // screen may have scrolled the heading away under the others' arrivals).
    const auto until = Clock::now() + 120s;
    while (Clock::now() < until && !nbbench::AllInChannel(tree.tree(), n)) {
      PumpAll();
      std::this_thread::sleep_for(5ms);
    }
    if (!nbbench::AllInChannel(tree.tree(), n)) {
      std::fprintf(stderr, "chat_bench: not every node reached the chat\n");
    }
  }
  void PumpAll() {
    for (auto& door : doors_) {
      door->Pump();
    }
  }
  bool WaitFor(PtySession& door, std::string_view text, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (door.screen().Contains(text)) {
        return true;
      }
      PumpAll();
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Keeps every node's output read for a while.
  void Settle(Clock::duration period) {
    const auto until = Clock::now() + period;
    while (Clock::now() < until) {
      PumpAll();
      std::this_thread::sleep_for(5ms);
    }
  }
  // A key on every node, so that none reaches the inactivity limits.
  void Touch() {
    for (auto& door : doors_) {
      door->Type(" \b");
    }
  }
  long long Cpu() {
    long long sum = 0;
    for (auto& door : doors_) {
      sum += nbbench::RunNanoseconds(door->pid());
    }
    return sum;
  }
  long long Wakes(std::size_t from = 0) {
    long long sum = 0;
    for (std::size_t i = from; i < doors_.size(); ++i) {
      sum += Wakeups(doors_[i]->pid());
    }
    return sum;
  }
  PtySession& at(int node) { return *doors_[node - 1]; }
  std::size_t size() const { return doors_.size(); }
  std::vector<std::unique_ptr<PtySession>>& doors() { return doors_; }

 private:
  std::vector<std::unique_ptr<PtySession>> doors_;
};

// Waits for `text` on the screen of every node from `first` on, and returns
// the moment the last of them showed it (the deadline when one never did).
// The screens are read on threads of their own, each polling its share of
// the ptys: reading and searching 250 screens in turn on one thread took
// tens of milliseconds a line, which would be measured as latency.
Clock::time_point WaitOnAll(Nodes& nodes, int first, const std::string& text,
                            Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  const std::size_t count = nodes.size() - static_cast<std::size_t>(first - 1);
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, count);
  std::vector<Clock::time_point> last(threads, Clock::time_point{});
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < threads; ++t) {
    readers.emplace_back([&, t] {
      std::vector<PtySession*> pending;
      for (std::size_t i = first - 1 + t; i < nodes.size(); i += threads) {
        pending.push_back(&nodes.at(static_cast<int>(i + 1)));
      }
      std::vector<pollfd> fds;
      while (!pending.empty()) {
        const auto now = Clock::now();
        if (now >= deadline) {
          last[t] = deadline;
          return;
        }
        fds.clear();
        for (PtySession* door : pending) {
          fds.push_back({door->output_descriptor(), POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 10);
        for (std::size_t i = fds.size(); i-- > 0;) {
          if (fds[i].revents == 0) {
            continue;
          }
          pending[i]->Pump();
          if (pending[i]->screen().Contains(text)) {
            last[t] = std::max(last[t], Clock::now());
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
          }
        }
      }
    });
  }
  for (auto& reader : readers) {
    reader.join();
  }
  return *std::max_element(last.begin(), last.end());
}

// A child that only sleeps, `period_ms` at a time, run beside a phase so
// that the phase's figures stand beside what a bare wakeup costs on this
// machine just then: on a virtual machine the wake itself is dear, the more
// the longer the sleep before it (cold caches, a halted virtual CPU).
class BareWaker {
 public:
  explicit BareWaker(int period_ms) : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) {
        poll(nullptr, 0, period_ms);
      }
    }
  }
  ~BareWaker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BareWaker(const BareWaker&) = delete;
  BareWaker& operator=(const BareWaker&) = delete;
  // From here on, the CPU time of each wakeup is counted.
  void Start() {
    run0_ = nbbench::RunNanoseconds(pid_);
    wakes0_ = Wakeups(pid_);
  }
  double MicrosecondsPerWake() const {
    const long long wakes = Wakeups(pid_) - wakes0_;
    return wakes <= 0 ? 0
                      : static_cast<double>(nbbench::RunNanoseconds(pid_) - run0_) / 1000 /
                            static_cast<double>(wakes);
  }

 private:
  pid_t pid_;
  long long run0_ = 0;
  long long wakes0_ = 0;
};

double CoreFraction(long long run_ns, Clock::duration wall) {
  return static_cast<double>(run_ns) / 1e9 / Seconds(wall);
}

void MeasureStartup(int tree_nodes) {
  Tree tree(tree_nodes);
  std::vector<double> door_ms;
  std::vector<double> trivial_ms;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    auto door = tree.Start(1);
    door->WaitForText("-- More --", nbtest::In(10s));
    door_ms.push_back(Seconds(Clock::now() - start) * 1000);
    door->Kill(SIGTERM);
    door->WaitForExit(nbtest::In(10s));
    nbtest::SessionOptions trivial;
    trivial.program = "/bin/echo";
    trivial.args = {"-- More --"};
    start = Clock::now();
    PtySession echo(trivial);
    echo.WaitForText("-- More --", nbtest::In(10s));
    trivial_ms.push_back(Seconds(Clock::now() - start) * 1000);
  }
  Print("start-up, " + std::to_string(tree_nodes) + "-node tree (median of 5)",
        Format("%.1f ms", Percentile(door_ms, 0.5)),
        Format("a trivial program on a pty %.1f ms", Percentile(trivial_ms, 0.5)));
}

void MeasureNodes(const Options& options, int n) {
  std::printf("N = %d nodes\n", n);
  std::fflush(stdout);
  Tree tree(n);
  Nodes nodes(tree, n);
  std::fprintf(stderr, "chat_bench: %d nodes are in the chat\n", n);
  // Each node reads every other's arrival, 50 ms apiece: let that backlog
  // drain before anything is measured.
  nodes.Settle(std::chrono::milliseconds(60 * n));
  nodes.Settle(3s);

  // Idle, beside a process that sleeps as long as an idle node does.
  const auto wall = std::chrono::seconds(options.seconds);
  auto idle_waker = std::make_unique<BareWaker>(2472);
  nodes.Settle(3s);
  idle_waker->Start();
  long long cpu0 = nodes.Cpu();
  long long wake0 = nodes.Wakes();
  auto start = Clock::now();
  nodes.Settle(wall);
  const double idle_wake_us = idle_waker->MicrosecondsPerWake();
  idle_waker.reset();
  const auto idle_wall = Clock::now() - start;
  const double idle = CoreFraction(nodes.Cpu() - cpu0, idle_wall);
  const double wakes = static_cast<double>(nodes.Wakes() - wake0) / n / Seconds(idle_wall);
  Print("idle: all nodes, fraction of one core", Format("%.3f%%", idle * 100),
        Format("bare wakeups as often: %.3f%% (%.0f us each); polling: 100%% a node",
               wakes * n * idle_wake_us / 1e4, idle_wake_us));
  Print("idle: wakeups per node per second", Format("%.2f", wakes), "the 45-tick tick: 0.40");

  // Chat load: node 1 posts a line every 100 ms.
  nodes.Touch();
  BareWaker load_waker(50);
  nodes.Settle(1s);
  load_waker.Start();
  cpu0 = nodes.Cpu();
  start = Clock::now();
  int sent = 0;
  while (Clock::now() - start < wall) {
    nodes.at(1).Type("load line " + std::to_string(sent++) + "\r");
    const auto next = start + sent * 100ms;
    while (Clock::now() < next) {
      nodes.PumpAll();
      std::this_thread::sleep_for(2ms);
    }
  }
  const auto load_wall = Clock::now() - start;
  // Each node wakes for the message and again after its 50 ms pause.
  const double load_wake_us = load_waker.MicrosecondsPerWake();
  Print("chat load: all nodes, fraction of one core",
        Format("%.2f%%", CoreFraction(nodes.Cpu() - cpu0, load_wall) * 100),
        Format("idle %.3f%%; two bare wakeups a line and node: %.2f%% (%.0f us each)", idle * 100,
               2.0 * 10 * (n - 1) * load_wake_us / 1e4, load_wake_us));

  // Line latency.
  nodes.Touch();
  nodes.Settle(2s);
  std::vector<double> latency_ms;
  for (int i = 0; i < options.lines; ++i) {
    const std::string text = "latency " + std::to_string(i) + " x";
    const auto sent_at = Clock::now();
    nodes.at(1).Type(text + "\r");
    const auto shown_at = WaitOnAll(nodes, 2, Tree::Name(1) + ": " + text, 5s);
    latency_ms.push_back(Seconds(shown_at - sent_at) * 1000);
    nodes.PumpAll();  // the sender's echo
  }
  Print("line latency to every other node: median", Format("%.1f ms", Percentile(latency_ms, 0.5)),
        "the 50 ms pause");
  Print("line latency: 99th percentile", Format("%.1f ms", Percentile(latency_ms, 0.99)),
        "the 50 ms pause");
  Print("line latency: maximum", Format("%.1f ms", Percentile(latency_ms, 1.0)), "the 50 ms pause");

  // Keystroke latency in a private chat between nodes 1 and 2.
  nodes.Touch();
  nodes.at(1).Type("/CHAT caller 2\r");
  nodes.WaitFor(nodes.at(2), "Type /CHAT Caller 1", 10s);
  nodes.at(2).Type("/CHAT caller 1\r");
  nodes.WaitFor(nodes.at(1), "You are now in a private chat", 10s);
  nodes.Settle(1s);
  std::vector<double> key_ms;
  const long long others0 = nodes.Wakes(2);
  const auto keys_start = Clock::now();
  std::string line;
  int line_number = 0;
  for (int i = 0; i < options.keys; ++i) {
    if (i % 50 == 0) {
      // A new line with a mark of its own, so that its text shows once.
      if (i > 0) {
        nodes.at(1).Type("\r");
      }
      line = "k" + std::to_string(line_number++) + ":";
      nodes.at(1).Type(line);
      nodes.WaitFor(nodes.at(2), line, 2s);
    }
    const char key = static_cast<char>('a' + i % 26);
    line.push_back(key);
    const auto typed = Clock::now();
    nodes.at(1).Type(std::string(1, key));
    const auto until = typed + 2s;
    while (Clock::now() < until && !nodes.at(2).screen().Contains(line)) {
      nodes.at(2).Pump();
    }
    key_ms.push_back(Seconds(Clock::now() - typed) * 1000);
    nodes.PumpAll();
  }
  const auto keys_wall = Clock::now() - keys_start;
  const double other_wakes =
      static_cast<double>(nodes.Wakes(2) - others0) / std::max<std::size_t>(n - 2, 1);
  Print("private-chat keystroke latency: median", Format("%.2f ms", Percentile(key_ms, 0.5)),
        "none: 0 ms");
  Print("private-chat keystroke latency: 99th percentile",
        Format("%.2f ms", Percentile(key_ms, 0.99)), "none: 0 ms");
  Print("wakeups of each other node during the keys", Format("%.1f", other_wakes),
        Format("their idle ticks alone: %.1f", wakes * Seconds(keys_wall)));

  // Memory.
  long long pss = 0;
  long long priv = 0;
  for (auto& door : nodes.doors()) {
    pss += nbbench::ProcNumber(door->pid(), "smaps_rollup", "Pss:");
    priv += nbbench::ProcNumber(door->pid(), "smaps_rollup", "Private_Clean:") +
            nbbench::ProcNumber(door->pid(), "smaps_rollup", "Private_Dirty:");
  }
  Print("memory per node: proportional", Format("%.0f kB", static_cast<double>(pss) / n),
        "the goal: 600 kB");
  Print("memory per node: private", Format("%.0f kB", static_cast<double>(priv) / n), "-");
  for (auto& door : nodes.doors()) {
    door->Kill(SIGTERM);
  }
  for (auto& door : nodes.doors()) {
    door->WaitForExit(nbtest::In(10s));
  }
}

void MeasureRing() {
  BbsTree tree;
  const std::string dir = tree.root() + "MSGS/";
  auto platform = nb::MakePosixPlatform();
  nb::Settings settings;
  settings.msgPath = dir;
  settings.dataPath = tree.root() + "DATA/";
  settings.msgRecords = 1000;
  nb::LocalWriter local(*platform);
  nb::Logs logs(*platform, local);
  nb::ShutdownChain chain(platform->clock(), local);
  {
    nb::MessageFile first(*platform, local, logs, settings);
    first.Open(chain);
  }
  constexpr int kWriters = 16;
  constexpr int kReaders = 4;
  constexpr int kEach = 20000;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      auto host = nb::MakePosixPlatform();
      nb::LocalWriter l(*host);
      nb::Logs lg(*host, l);
      nb::ShutdownChain c(host->clock(), l);
      nb::MessageFile ring(*host, l, lg, settings);
      ring.Open(c);
      for (int i = 0; i < kEach; ++i) {
        ring.PostMessage(nb::MsgSay, "writer", "", 0, 0, "text");
      }
    });
  }
  std::atomic<long long> read{0};
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      auto host = nb::MakePosixPlatform();
      nb::LocalWriter l(*host);
      nb::Logs lg(*host, l);
      nb::ShutdownChain c(host->clock(), l);
      nb::MessageFile ring(*host, l, lg, settings);
      ring.Open(c);
      while (!done) {
        if (ring.MessageWaiting()) {
          ring.ReadNextMessage();
          ++read;
        }
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) {
    threads[w].join();
  }
  const auto wall = Clock::now() - start;
  done = true;
  for (std::size_t t = kWriters; t < threads.size(); ++t) {
    threads[t].join();
  }
  // Every append took its own slot: the header moved by exactly all of them.
  std::ifstream in(dir + "NTRBMSGS.DTA", std::ios::binary);
  std::int32_t next = 0;
  in.read(reinterpret_cast<char*>(&next), 4);
  const long long total = static_cast<long long>(kWriters) * kEach;
  const bool none_lost = next == static_cast<std::int32_t>(total % (settings.msgRecords - 1) + 1);
  Print("ring: appends per second, 16 writers, 4 readers",
        Format("%.0f", static_cast<double>(total) / Seconds(wall)),
        none_lost ? "none lost" : "SOME LOST");

  // One locked append against one 256-byte pwrite.
  nb::MessageFile ring(*platform, local, logs, settings);
  ring.Open(chain);
  constexpr int kRounds = 20000;
  auto t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    ring.PostMessage(nb::MsgSay, "one", "", 0, 0, "text");
  }
  const double append_us = Seconds(Clock::now() - t0) * 1e6 / kRounds;
  const int fd = open((dir + "PLAIN.DTA").c_str(), O_RDWR | O_CREAT, 0644);
  char block[256] = {};
  t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (pwrite(fd, block, sizeof block, (i % 100) * 256) != 256) {
      break;
    }
  }
  const double pwrite_us = Seconds(Clock::now() - t0) * 1e6 / kRounds;
  close(fd);
  Print("one locked append", Format("%.2f us (%.1f times)", append_us, append_us / pwrite_us),
        Format("one 256-byte pwrite %.2f us", pwrite_us));
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--nodes") {
      options.nodes.clear();
      std::stringstream list(value);
      for (std::string n; std::getline(list, n, ',');) {
        options.nodes.push_back(std::stoi(n));
      }
    } else if (flag == "--seconds") {
      options.seconds = std::stoi(value);
    } else if (flag == "--lines") {
      options.lines = std::stoi(value);
    } else if (flag == "--keys") {
      options.keys = std::stoi(value);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::printf("chat_bench on %u cores\n", std::thread::hardware_concurrency());
  MeasureStartup(2);
  MeasureStartup(250);
  MeasureRing();
  for (int n : options.nodes) {
    MeasureNodes(options, n);
  }
  std::printf("done\n");
  return 0;
}

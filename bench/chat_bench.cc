// chat_bench: what N real doors cost and how fast they answer, measured
// from outside on ptys in a throw-away BBS tree (NODEREC 250, STRMLEN 256).
// Each figure is printed beside its floor, measured in the same run by the
// bare programs of `floor`.
//
//   chat_bench [--nodes 10,50,250] [--seconds 30] [--lines 100] [--keys 200]
//              [--door PATH] [--older PATH|none]
//
// Once: start-up in a 2-node and a 250-node tree against a static program
// printing the same text; the ring's appends alone. For each N, all nodes
// in the main channel: idle cost per wake-up against bare sleepers started
// at staggered offsets; the ring's appends with N idle doors watching; chat
// load (node 1 posts a line every 100 ms) with the wake-ups and CPU of a
// receiver a message against a bare node woken as often, and the sender's
// CPU a line; line latency; memory per node. Then the nodes spread over the
// five rooms, node 1 posting in room 1: wake-ups and CPU of members and of
// non-members, and the sender's CPU beside a one-channel tree of the room's
// size. Last, keystrokes in a private chat and what the others woke for them.
// --door runs another build of the door (for a before-and-after run).
// --older names the door of an older build (by default the one the build
// made): for each N, the tree again with it on the last node, as during an
// upgrade with callers on; its idle, receiver and latency rows stand apart.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"
#include "config/settings.h"
#include "harness/bbs_tree.h"
#include "harness/older_door.h"
#include "harness/pty_session.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "platform/host/posix_platform.h"
#include "shared/message_file.h"

namespace {

using namespace std::chrono_literals;
using nbtest::BbsTree;
using nbtest::Clock;
using nbtest::DoorSys;
using nbtest::PtySession;

constexpr int kRooms = 5;
// A channel no node is in: the ring's appends there concern nobody.
constexpr std::uint16_t kEmptyChannel = 200;
constexpr int kStartRounds = 25;
// An idle node's tick comes 45 ticks (about 2.47 s) after its last event.
constexpr int kTickPeriodMs = 2472;

struct Options {
  std::vector<int> nodes = {10, 50, 250};
  int seconds = 30;
  int lines = 100;
  int keys = 200;
  std::string door = NATTERBY_PATH;
  std::string older = nbtest::FindOlderDoor().natterby;  // "none": no such rows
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

void Print(const std::string& figure, const std::string& value, const std::string& floor) {
  std::printf("  %-58s %-22s (floor: %s)\n", figure.c_str(), value.c_str(), floor.c_str());
  std::fflush(stdout);
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// value / floor as "(2.1 times)", the figure each goal is stated in.
std::string Times(double value, double floor) {
  return floor <= 0 ? std::string() : Format(" (%.2f times)", value / floor);
}

// CPU and wake-ups of a set of processes between Start and now.
class Meter {
 public:
  explicit Meter(std::vector<pid_t> pids) : pids_(std::move(pids)) { Start(); }
  void Start() {
    cpu0_ = Cpu();
    wakes0_ = Wakes();
  }
  long long CpuNs() const { return Cpu() - cpu0_; }
  long long WakeCount() const { return Wakes() - wakes0_; }
  double MicrosecondsPerWake() const {
    const long long wakes = WakeCount();
    return wakes <= 0 ? 0 : static_cast<double>(CpuNs()) / 1000 / static_cast<double>(wakes);
  }
  std::size_t size() const { return pids_.size(); }

 private:
  long long Cpu() const {
    long long sum = 0;
    for (pid_t pid : pids_) {
      sum += nbbench::RunNanoseconds(pid);
    }
    return sum;
  }
  long long Wakes() const {
    long long sum = 0;
    for (pid_t pid : pids_) {
      sum += Wakeups(pid);
    }
    return sum;
  }
  std::vector<pid_t> pids_;
  long long cpu0_ = 0;
  long long wakes0_ = 0;
};

nbtest::SessionOptions FloorSession(std::vector<std::string> args) {
  nbtest::SessionOptions options;
  options.program = NB_FLOOR_PATH;
  options.args = std::move(args);
  return options;
}

// Bare sleepers waking as often as an idle node, started at offsets spread
// over one period as the nodes' ticks are: on a virtual machine a wake-up
// costs more the more of them fall together.
class BareSleepers {
 public:
  explicit BareSleepers(int count) {
    for (int i = 0; i < count; ++i) {
      sleepers_.push_back(std::make_unique<PtySession>(FloorSession(
          {"sleep", std::to_string(kTickPeriodMs), std::to_string(i * kTickPeriodMs / count)})));
    }
  }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> all;
    for (const auto& sleeper : sleepers_) {
      all.push_back(sleeper->pid());
    }
    return all;
  }

 private:
  std::vector<std::unique_ptr<PtySession>> sleepers_;
};

// A bare node: woken by its bell, it pauses 50 ms, reads a record and
// writes a line to its pty, which is what a receiver must do a message.
class BareNode {
 public:
  explicit BareNode(const std::string& directory)
      : bell_(directory + "floor.bell"), record_(directory + "floor.rec") {
    close(open(bell_.c_str(), O_WRONLY | O_CREAT, 0644));
    const int fd = open(record_.c_str(), O_WRONLY | O_CREAT, 0644);
    const char zeros[256] = {};
    if (write(fd, zeros, sizeof zeros) != sizeof zeros) {
      std::fprintf(stderr, "chat_bench: cannot write %s\n", record_.c_str());
    }
    close(fd);
    node_ = std::make_unique<PtySession>(FloorSession({"node", bell_, record_}));
    bell_fd_ = open(bell_.c_str(), O_WRONLY);
    std::this_thread::sleep_for(100ms);
  }
  ~BareNode() { close(bell_fd_); }
  void Ring() {
    if (pwrite(bell_fd_, "x", 1, 0) != 1) {
      std::fprintf(stderr, "chat_bench: cannot ring %s\n", bell_.c_str());
    }
  }
  void Pump() { node_->Pump(); }
  pid_t pid() const { return node_->pid(); }

 private:
  std::string bell_;
  std::string record_;
  std::unique_ptr<PtySession> node_;
  int bell_fd_ = -1;
};

// A tree with N nodes whose callers were all here before (no first visit),
// and five rooms ROOM1 to ROOM5.
class Tree {
 public:
  // `older_node` runs the `older` door, the rest `door`.
  Tree(int nodes, std::string door, int older_node = 0, std::string older = {})
      : door_(std::move(door)), older_node_(older_node), older_(std::move(older)) {
    tree_.InstallData(NB_SHIPPED_DATA_DIR);
    nbbench::StoreReturningCallers(tree_, nodes);
    // Once for all: rewriting it while other nodes start would let them
    // read half a file. One caller posts ten lines a second: no posting
    // limit.
    std::vector<std::string> config = {"NODEREC  250", "STRMLEN  256", "MSGREC   1000",
                                       "POSTRATE 0"};
    for (int room = 1; room <= kRooms; ++room) {
      config.push_back("R" + std::to_string(room) + "ENABLE");
      config.push_back("R" + std::to_string(room) + "KEYWRD ROOM" + std::to_string(room));
    }
    tree_.WriteConfig(config);
  }
  static std::string Name(int n) { return nbbench::CallerName(n); }
  static bool OffersSpySocket(int node) { return node % 2 == 1; }
  std::unique_ptr<PtySession> Start(int node) {
    DoorSys door;
    door.node = node;
    door.name = "CALLER " + std::to_string(node);
    tree_.WriteDoorSys(door);
    tree_.WriteUserInfo(door);
    nbtest::SessionOptions options = tree_.DoorSession(node, node == older_node_ ? older_ : door_);
    options.env["NBCONSOLE"] = "stdio";
    // Even nodes offer no console to spies (their group is none of the
    // host's), so that the idle figures show what the socket costs.
    if (!OffersSpySocket(node)) {
      options.env["NBSPYGROUP"] = "chat-bench-no-such-group";
    }
    return std::make_unique<PtySession>(options);
  }
  BbsTree& tree() { return tree_; }
  std::string messages() { return tree_.root() + "MSGS/"; }

 private:
  BbsTree tree_;
  std::string door_;
  int older_node_;
  std::string older_;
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
  ~Nodes() {
    for (auto& door : doors_) {
      door->Kill(SIGTERM);
    }
    for (auto& door : doors_) {
      door->WaitForExit(nbtest::In(10s));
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
  // The pids of the nodes whose number `pick` accepts.
  template <typename Pick>
  std::vector<pid_t> Pids(Pick pick) const {
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < doors_.size(); ++i) {
      if (pick(static_cast<int>(i + 1))) {
        pids.push_back(doors_[i]->pid());
      }
    }
    return pids;
  }
  PtySession& at(int node) { return *doors_[node - 1]; }
  std::size_t size() const { return doors_.size(); }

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

double CoreFraction(long long run_ns, Clock::duration wall) {
  return static_cast<double>(run_ns) / 1e9 / Seconds(wall);
}

// What the first screen shows, as the start-up floor prints it.
std::string FirstScreenText(PtySession& door) {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    text += door.RowText(row) + "\r\n";
  }
  return text;
}

void MeasureStartup(const Options& options, int tree_nodes) {
  Tree tree(tree_nodes, options.door);
  std::vector<double> door_ms;
  std::vector<double> floor_ms;
  std::string first_screen;
  // Starts vary by a millisecond on a busy machine: the median of many.
  for (int round = 0; round < kStartRounds; ++round) {
    auto start = Clock::now();
    auto door = tree.Start(1);
    door->WaitForText("-- More --", nbtest::In(10s));
    door_ms.push_back(Seconds(Clock::now() - start) * 1000);
    if (first_screen.empty()) {
      first_screen = FirstScreenText(*door);
    }
    door->Kill(SIGTERM);
    door->WaitForExit(nbtest::In(10s));
    start = Clock::now();
    PtySession trivial(FloorSession({"print", first_screen}));
    trivial.WaitForText("-- More --", nbtest::In(10s));
    floor_ms.push_back(Seconds(Clock::now() - start) * 1000);
  }
  const double door = Percentile(door_ms, 0.5);
  const double floor = Percentile(floor_ms, 0.5);
  Print("start-up, " + std::to_string(tree_nodes) + "-node tree (median of " +
            std::to_string(kStartRounds) + ")",
        Format("%.2f ms", door) + Times(door, floor),
        Format("a static program printing the screen %.2f ms", floor));
}

// Appends from one writer for `period` into a channel nobody is in. The
// ring then holds nothing but these, which every node reads in turn.
double AppendsPerSecond(const std::string& messages, Clock::duration period) {
  auto platform = nb::MakePosixPlatform();
  nb::Settings settings;
  settings.msgPath = messages;
  settings.msgRecords = 1000;
  nb::LocalWriter local(*platform);
  nb::Logs logs(*platform, local);
  nb::ShutdownChain chain(platform->clock(), local);
  nb::MessageFile ring(*platform, local, logs, settings);
  ring.Open(chain);
  long long count = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < period) {
    for (int i = 0; i < 100; ++i, ++count) {
      ring.PostMessage(nb::MsgSay, "Writer", "", kEmptyChannel, 0, "text");
    }
  }
  return static_cast<double>(count) / Seconds(Clock::now() - start);
}

// The ring alone: appends with nobody watching, and one against a pwrite.
double MeasureRing() {
  BbsTree tree;
  const std::string dir = tree.root() + "MSGS/";
  const double alone = AppendsPerSecond(dir, 2s);
  const int fd = open((dir + "PLAIN.DTA").c_str(), O_RDWR | O_CREAT, 0644);
  char block[256] = {};
  constexpr int kRounds = 20000;
  const auto t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (pwrite(fd, block, sizeof block, (i % 100) * 256) != 256) {
      break;
    }
  }
  const double pwrite_us = Seconds(Clock::now() - t0) * 1e6 / kRounds;
  close(fd);
  Print("ring: one locked append, nobody watching",
        Format("%.2f us (%.1f pwrites)", 1e6 / alone, 1e6 / alone / pwrite_us),
        Format("one 256-byte pwrite %.2f us", pwrite_us));
  return alone;
}

// Node 1 posts a line every 100 ms for `period`, its text starting with
// `tag`; the bare node's bell rings with every line.
int PostLines(Nodes& nodes, BareNode& bare, const std::string& tag, Clock::duration period) {
  const auto start = Clock::now();
  int sent = 0;
  while (Clock::now() - start < period) {
    nodes.at(1).Type(tag + " " + std::to_string(sent++) + "\r");
    bare.Ring();
    const auto next = start + sent * 100ms;
    while (Clock::now() < next) {
      nodes.PumpAll();
      bare.Pump();
      std::this_thread::sleep_for(2ms);
    }
  }
  nodes.Settle(300ms);
  return sent;
}

struct Run {
  std::map<int, double> sender_us_by_nodes;  // one channel, by N
};

// Before the rows of a tree whose last node runs the older door.
constexpr const char* kOlderLabel = "older door: ";

// With an older door in the tree (`older_node`), the rows of today's doors
// alone, named apart from the others.
void MeasureIdle(Nodes& nodes, const Options& options, int older_node = 0) {
  const std::string label = older_node == 0 ? "" : kOlderLabel;
  BareSleepers sleepers(10);
  nodes.Settle(3s);
  Meter doors(nodes.Pids([&](int node) { return node != older_node; }));
  Meter spied(nodes.Pids([](int node) { return Tree::OffersSpySocket(node); }));
  Meter unspied(nodes.Pids([](int node) { return !Tree::OffersSpySocket(node); }));
  Meter floor(sleepers.pids());
  const auto start = Clock::now();
  nodes.Settle(std::chrono::seconds(options.seconds));
  const auto wall = Clock::now() - start;
  const double wakes =
      static_cast<double>(doors.WakeCount()) / static_cast<double>(doors.size()) / Seconds(wall);
  Print(label + "idle: all nodes, fraction of one core",
        Format("%.3f%%", CoreFraction(doors.CpuNs(), wall) * 100), "polling: 100% a node");
  Print(label + "idle: wake-ups a node a second", Format("%.2f", wakes), "the 45-tick tick: 0.40");
  Print(label + "idle: CPU a wake-up",
        Format("%.1f us", doors.MicrosecondsPerWake()) +
            Times(doors.MicrosecondsPerWake(), floor.MicrosecondsPerWake()),
        Format("a bare sleeper %.1f us", floor.MicrosecondsPerWake()));
  const auto idle = [&](const Meter& meter) {
    return Format("%.2f wake-ups a second, %.1f us each",
                  static_cast<double>(meter.WakeCount()) /
                      static_cast<double>(std::max<std::size_t>(meter.size(), 1)) / Seconds(wall),
                  meter.MicrosecondsPerWake());
  };
  if (label.empty()) {
    Print("idle: a node offering the spy socket", idle(spied), "without it: " + idle(unspied));
  }
}

void MeasureWatchedRing(Tree& tree, double alone, int n) {
  const double watched = AppendsPerSecond(tree.messages(), 2s);
  Print("ring: appends a second, " + std::to_string(n) + " idle doors watching",
        Format("%.0f (%.1f us each)", watched, 1e6 / watched),
        Format("nobody watching: %.0f", alone));
}

// Receivers are today's doors other than the sender, node 1; the older
// door, where one runs, is none of them.
void MeasureOneChannel(Nodes& nodes, const Options& options, int n, Run& run, BareNode& bare,
                       int older_node = 0) {
  const std::string label = older_node == 0 ? "" : kOlderLabel;
  nodes.Touch();
  nodes.Settle(1s);
  Meter sender(nodes.Pids([](int node) { return node == 1; }));
  Meter receivers(nodes.Pids([&](int node) { return node != 1 && node != older_node; }));
  Meter floor({bare.pid()});
  const int lines = PostLines(nodes, bare, "load line", std::chrono::seconds(options.seconds));
  const double per_message = static_cast<double>(receivers.size()) * lines;
  const double receiver_us = static_cast<double>(receivers.CpuNs()) / 1000 / per_message;
  const double floor_us = static_cast<double>(floor.CpuNs()) / 1000 / lines;
  const double sender_us = static_cast<double>(sender.CpuNs()) / 1000 / lines;
  if (older_node == 0) {
    run.sender_us_by_nodes[n] = sender_us;
  }
  Print(label + "chat: a receiver's CPU a message",
        Format("%.1f us", receiver_us) + Times(receiver_us, floor_us),
        Format("a bare node %.1f us", floor_us));
  Print(label + "chat: a receiver's wake-ups a message",
        Format("%.2f", static_cast<double>(receivers.WakeCount()) / per_message),
        Format("a bare node %.2f", static_cast<double>(floor.WakeCount()) / lines));
  Print(label + "chat: the sender's CPU a line", Format("%.0f us", sender_us), "-");
}

void MeasureLatency(Nodes& nodes, const Options& options, const std::string& label = {}) {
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
  Print(label + "line latency to every other node: median",
        Format("%.1f ms", Percentile(latency_ms, 0.5)), "the 50 ms pause");
  Print(label + "line latency: 99th percentile", Format("%.1f ms", Percentile(latency_ms, 0.99)),
        "the 50 ms pause");
}

void MeasureMemory(Nodes& nodes, int n) {
  long long pss = 0;
  long long priv = 0;
  for (pid_t pid : nodes.Pids([](int) { return true; })) {
    pss += nbbench::ProcNumber(pid, "smaps_rollup", "Pss:");
    priv += nbbench::ProcNumber(pid, "smaps_rollup", "Private_Clean:") +
            nbbench::ProcNumber(pid, "smaps_rollup", "Private_Dirty:");
  }
  Print("memory a node: proportional", Format("%.0f kB", static_cast<double>(pss) / n),
        "the goal: 300 kB");
  Print("memory a node: private", Format("%.0f kB", static_cast<double>(priv) / n), "-");
}

int RoomOf(int node) {
  return (node - 1) % kRooms + 1;
}

// Spreads the nodes over the five rooms; node 1 posts in room 1.
void MeasureRooms(Tree& tree, Nodes& nodes, const Options& options, int n, Run& run,
                  BareNode& bare) {
  nodes.Touch();
  for (int node = 1; node <= n; ++node) {
    nodes.at(node).Type("/JOIN ROOM" + std::to_string(RoomOf(node)) + "\r");
    nodes.PumpAll();
  }
  // Each node reads every other's leaving and joining.
  nodes.Settle(std::chrono::milliseconds(100 * n));
  const std::string records = tree.tree().ReadFile("MSGS/NTRBNODE.DTA");
  const std::size_t at = nb::node_field::kChannel;
  if (records.size() > at && static_cast<unsigned char>(records[at]) != nb::kFirstRoomChannel) {
    std::fprintf(stderr, "chat_bench: node 1 did not reach room 1\n");
  }
  nodes.Settle(3s);
  const auto member = [](int node) { return node != 1 && RoomOf(node) == 1; };
  Meter sender(nodes.Pids([](int node) { return node == 1; }));
  Meter members(nodes.Pids(member));
  Meter others(nodes.Pids([&](int node) { return node != 1 && !member(node); }));
  const int lines = PostLines(nodes, bare, "room line", std::chrono::seconds(options.seconds));
  const double room = static_cast<double>(members.size() + 1);
  const std::string label = std::to_string(kRooms) + " rooms of " + std::to_string(n / kRooms);
  const auto per = [&](const Meter& meter, double value) {
    return value / static_cast<double>(std::max<std::size_t>(meter.size(), 1)) / lines;
  };
  Print(label + ": a member's wake-ups a line",
        Format("%.2f", per(members, static_cast<double>(members.WakeCount()))),
        "2: the bell and the 50 ms pause");
  Print(label + ": a member's CPU a line",
        Format("%.1f us", per(members, static_cast<double>(members.CpuNs()) / 1000)), "-");
  Print(label + ": a non-member's wake-ups a line",
        Format("%.2f", per(others, static_cast<double>(others.WakeCount()))),
        "0 (its ticks: 0.04 a line)");
  Print(label + ": a non-member's CPU a line",
        Format("%.1f us", per(others, static_cast<double>(others.CpuNs()) / 1000)), "0");
  const double sender_us = static_cast<double>(sender.CpuNs()) / 1000 / lines;
  const auto alone = run.sender_us_by_nodes.find(static_cast<int>(room));
  Print(label + ": the sender's CPU a line", Format("%.0f us", sender_us),
        alone == run.sender_us_by_nodes.end()
            ? std::string("-")
            : Format("one channel of %.0f nodes %.0f us", room, alone->second) +
                  Times(sender_us, alone->second));
}

void MeasureKeys(Nodes& nodes, const Options& options, int n) {
  nodes.Touch();
  nodes.at(1).Type("/CHAT caller 2\r");
  nodes.WaitFor(nodes.at(2), "Type /CHAT Caller 1", 10s);
  nodes.at(2).Type("/CHAT caller 1\r");
  nodes.WaitFor(nodes.at(1), "You are now in a private chat", 10s);
  nodes.Settle(1s);
  std::vector<double> key_ms;
  Meter others(nodes.Pids([](int node) { return node > 2; }));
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
  const double wall = Seconds(Clock::now() - keys_start);
  Print("private-chat keystroke latency: median", Format("%.2f ms", Percentile(key_ms, 0.5)),
        "none: 0 ms");
  Print("wake-ups of each other node during the keys",
        Format("%.1f", static_cast<double>(others.WakeCount()) / std::max(n - 2, 1)),
        Format("their idle ticks alone: %.1f", wall * 1000 / kTickPeriodMs));
}

void MeasureNodes(const Options& options, int n, double ring_alone, Run& run) {
  std::printf("N = %d nodes\n", n);
  std::fflush(stdout);
  Tree tree(n, options.door);
  Nodes nodes(tree, n);
  std::fprintf(stderr, "chat_bench: %d nodes are in the chat\n", n);
  // Each node reads every other's arrival, 50 ms apiece: let that backlog
  // drain before anything is measured.
  nodes.Settle(std::chrono::milliseconds(60 * n));
  nodes.Settle(3s);
  MeasureIdle(nodes, options);
  BareNode bare(tree.messages());
  MeasureOneChannel(nodes, options, n, run, bare);
  MeasureLatency(nodes, options);
  MeasureMemory(nodes, n);
  if (n >= 2 * kRooms) {
    MeasureRooms(tree, nodes, options, n, run, bare);
  }
  MeasureKeys(nodes, options, n);
  // Last: the nodes take minutes to read the thousands of appends.
  MeasureWatchedRing(tree, ring_alone, n);
}

// The same tree with the older door on its last node: the doors of today
// watch the ring as well as their bells while it is on.
void MeasureWithOlderDoor(const Options& options, int n) {
  std::printf("N = %d nodes, node %d of them the older door\n", n, n);
  std::fflush(stdout);
  Tree tree(n, options.door, n, options.older);
  Nodes nodes(tree, n);
  nodes.Settle(std::chrono::milliseconds(60 * n));
  nodes.Settle(3s);
  MeasureIdle(nodes, options, n);
  BareNode bare(tree.messages());
  Run unused;
  MeasureOneChannel(nodes, options, n, unused, bare, n);
  MeasureLatency(nodes, options, kOlderLabel);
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
    } else if (flag == "--door") {
      options.door = value;
    } else if (flag == "--older") {
      options.older = value;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::printf("chat_bench on %u cores, door %s\n", std::thread::hardware_concurrency(),
              options.door.c_str());
  MeasureStartup(options, 2);
  MeasureStartup(options, 250);
  const double ring_alone = MeasureRing();
  Run run;
  const bool older = options.older != "none" && access(options.older.c_str(), X_OK) == 0;
  if (!older) {
    std::printf("no older door (%s): its rows are left out\n", options.older.c_str());
  }
  for (int n : options.nodes) {
    MeasureNodes(options, n, ring_alone, run);
    if (older) {
      MeasureWithOlderDoor(options, n);
    }
  }
  std::printf("done\n");
  return 0;
}

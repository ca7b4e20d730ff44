// chat_bench: what N real doors cost and how fast they answer, measured
// from outside in a throw-away BBS tree (NODEREC 250, STRMLEN 256). Each
// figure is printed beside its floor, measured in the same run, at the same
// moments and on the same cores, by the bare programs of `floor`.
//
//   chat_bench [--nodes 10,50,250] [--seconds 20] [--lines 100] [--keys 200]
//              [--door PATH] [--sysop PATH] [--older PATH|none]
//
// Once: start-up, read by a minimal pty reader, at the console of a 2-node
// and a 250-node tree and on a line as a BBS starts the door, against a
// static program printing the same bytes, with the system calls before the
// first screen; the ring's appends alone; a bare node alone.
//
// For each N, the callers are where a BBS has them: nodes 1 and 2 and every
// third node after them at the local console (COM0), the others in turn on
// a pty line (COM1, NBLINE=stdio, headless, started by natterby-door) and on
// a telnet socket (NBLINE=fd:3). All in the main channel: idle cost per
// wake-up against bare sleepers started at staggered offsets; chat load
// (node 1 posts a line every 100 ms) with the CPU, wake-ups and read and
// write calls of a receiver a message in each place, against a bare node in
// the same place woken by the same bell, and each line's receiver against
// the console's; one node with a spy attached against the others; the
// sender's CPU a line; line latency to every node in each place, and to the
// bare nodes; memory per node. Then the nodes spread over the five rooms,
// node 1 posting in room 1: wake-ups and CPU of the console members and
// non-members, and the sender's CPU beside a one-channel tree of the room's
// size. Then keystrokes in a private chat and what the others woke for
// them; last the ring's appends with N idle doors watching.
//
// --door runs another build of the door (for a before-and-after run),
// --sysop another build's natterby-sysop for the spy. --older names the door
// of an older build (by default the one the build made): for each N, a
// console-only tree again with it on the last node, as during an upgrade
// with callers on; its idle, receiver and latency rows stand apart.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"
#include "config/door_sys_format.h"
#include "config/settings.h"
#include "harness/bbs_tree.h"
#include "harness/older_door.h"
#include "harness/pty_session.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "platform/host/posix_platform.h"
#include "pty_reader.h"
#include "shared/message_bells.h"
#include "shared/message_file.h"
#include "shared/node_format.h"
#include "telnet_caller.h"

extern char** environ;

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
// The rate a BBS's DOOR.SYS names for a caller on a line.
constexpr const char* kLineRate = "57600";
// A console node that offers the spy socket and has one attached during
// the chat load.
constexpr int kSpiedNode = 3;

struct Options {
  std::vector<int> nodes = {10, 50, 250};
  int seconds = 20;
  int lines = 100;
  int keys = 200;
  std::string door = NATTERBY_PATH;
  std::string sysop = NATTERBY_SYSOP_PATH;
  std::string older = nbtest::FindOlderDoor().natterby;  // "none": no such rows
};

// Where a node's caller is.
enum class Place { kConsole, kPtyLine, kTelnet };
constexpr std::array<Place, 3> kPlaces = {Place::kConsole, Place::kPtyLine, Place::kTelnet};

// Nodes 1 and 2 (the sender, and the private chat's other end) are at the
// console; from node 3 on the places take turns.
Place PlaceOf(int node) {
  if (node <= 2 || node % 3 == 0) {
    return Place::kConsole;
  }
  return node % 3 == 1 ? Place::kPtyLine : Place::kTelnet;
}

std::string PlaceName(Place place) {
  switch (place) {
    case Place::kConsole:
      return "at the console";
    case Place::kPtyLine:
      return "on a pty line";
    case Place::kTelnet:
      return "on a telnet socket";
  }
  return {};
}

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

// The middle value; of an even count, the mean of the middle two.
double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half),
                   values.end());
  const double upper = values[half];
  if (values.size() % 2 == 1) {
    return upper;
  }
  return (upper +
          *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half))) /
         2;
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

// CPU, wake-ups and read and write calls of a set of processes between
// Start and now.
class Meter {
 public:
  explicit Meter(std::vector<pid_t> pids) : pids_(std::move(pids)) { Start(); }
  void Start() {
    cpu0_ = Sum(nbbench::RunNanoseconds);
    cpu0_of_.clear();
    for (pid_t pid : pids_) {
      cpu0_of_.push_back(nbbench::RunNanoseconds(pid));
    }
    wakes0_ = Sum(Wakeups);
    reads0_ = Sum(Reads);
    writes0_ = Sum(Writes);
  }
  long long CpuNs() const { return Sum(nbbench::RunNanoseconds) - cpu0_; }
  // The middle process's CPU: one process in a few costs a third more than
  // its like for no reason of its own (where it ran, what ran beside it),
  // and moves a mean by a fifth.
  double MedianCpuNs() const {
    std::vector<double> each;
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      each.push_back(static_cast<double>(nbbench::RunNanoseconds(pids_[i]) - cpu0_of_[i]));
    }
    return Median(std::move(each));
  }
  long long WakeCount() const { return Sum(Wakeups) - wakes0_; }
  long long ReadCalls() const { return Sum(Reads) - reads0_; }
  long long WriteCalls() const { return Sum(Writes) - writes0_; }
  double MicrosecondsPerWake() const {
    const long long wakes = WakeCount();
    return wakes <= 0 ? 0 : static_cast<double>(CpuNs()) / 1000 / static_cast<double>(wakes);
  }
  std::size_t size() const { return pids_.size(); }
  bool empty() const { return pids_.empty(); }

 private:
  // The read and write calls of every kind (read, pread, readv; write,
  // pwrite, writev) as /proc/PID/io counts them.
  static long long Reads(pid_t pid) { return nbbench::ProcNumber(pid, "io", "syscr:"); }
  static long long Writes(pid_t pid) { return nbbench::ProcNumber(pid, "io", "syscw:"); }
  long long Sum(long long (*of)(pid_t)) const {
    long long sum = 0;
    for (pid_t pid : pids_) {
      sum += of(pid);
    }
    return sum;
  }
  std::vector<pid_t> pids_;
  std::vector<long long> cpu0_of_;
  long long cpu0_ = 0;
  long long wakes0_ = 0;
  long long reads0_ = 0;
  long long writes0_ = 0;
};

// What a caller sees of a node, a door's or a floor's: the screen, and the
// descriptor its bytes arrive on, for a reader polling many.
class CallerView {
 public:
  // The process on a pty of its own; with `on_socket` its caller is the
  // client's end of a loopback connection handed to it as descriptor 3.
  CallerView(nbtest::SessionOptions options, bool on_socket) {
    if (on_socket) {
      const auto [server, client] = nbbench::LoopbackConnection();
      options.descriptors = {{server, 3}};
      process_ = std::make_unique<PtySession>(options);
      close(server);
      socket_ = std::make_unique<nbbench::TelnetCaller>(client);
    } else {
      process_ = std::make_unique<PtySession>(options);
    }
  }
  int descriptor() const {
    return socket_ != nullptr ? socket_->descriptor() : process_->output_descriptor();
  }
  void Pump() {
    process_->Pump();
    if (socket_ != nullptr) {
      socket_->Pump();
    }
  }
  const nbtest::VtermScreen& screen() const {
    return socket_ != nullptr ? socket_->screen() : process_->screen();
  }
  pid_t pid() const { return process_->pid(); }

 protected:
  std::unique_ptr<PtySession> process_;
  std::unique_ptr<nbbench::TelnetCaller> socket_;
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

// A bare node: woken by the main channel's bell, as the doors there are,
// it pauses 50 ms, reads the ring's header and newest slot and writes the
// line, which is what a receiver must do a message. Its line goes to a pty
// (its terminal) or, in the telnet place, to a socket the bench reads.
class BareNode : public CallerView {
 public:
  BareNode(const std::string& messages, Place place)
      : CallerView(FloorSession(Args(messages, place)), place == Place::kTelnet) {}

 private:
  static std::vector<std::string> Args(const std::string& messages, Place place) {
    const std::string bell =
        messages + std::string(nb::kBellDirectory) + "/" + nb::ChannelBell(nb::kMainChannel);
    std::vector<std::string> args = {"node", bell, messages + "NTRBMSGS.DTA"};
    if (place == Place::kTelnet) {
      args.push_back("3");
    }
    return args;
  }
};

// Bare nodes in each place, started once the main channel's bell is there
// (the doors make it when they enter the channel). One process's cost a
// message varies by a fifth from one to the next, and now and then one
// costs half as much again: a place's floor is the median of several.
class Floors {
 public:
  static constexpr int kEachPlace = 5;
  explicit Floors(const std::string& messages) {
    for (int i = 0; i < kEachPlace; ++i) {
      for (Place place : kPlaces) {
        nodes_.push_back(std::make_unique<BareNode>(messages, place));
      }
    }
    std::this_thread::sleep_for(100ms);  // their watches set
  }
  std::vector<BareNode*> in(Place place) {
    std::vector<BareNode*> nodes;
    for (std::size_t i = static_cast<std::size_t>(place); i < nodes_.size(); i += kPlaces.size()) {
      nodes.push_back(nodes_[i].get());
    }
    return nodes;
  }
  std::vector<pid_t> Pids(Place place) {
    std::vector<pid_t> pids;
    for (BareNode* node : in(place)) {
      pids.push_back(node->pid());
    }
    return pids;
  }
  void PumpAll() {
    for (auto& node : nodes_) {
      node->Pump();
    }
  }

 private:
  std::vector<std::unique_ptr<BareNode>> nodes_;
};

// A door as a bench caller sees it: the process on a pty of its own, which
// is its console or, on a pty line, its caller's line; on a telnet socket
// the caller is the client's end of the connection the door was handed.
class BenchNode : public CallerView {
 public:
  BenchNode(nbtest::SessionOptions options, Place place)
      : CallerView(std::move(options), place == Place::kTelnet), place_(place) {}

  // Keys from the caller, wherever the caller is.
  void Type(std::string_view keys) {
    if (socket_ != nullptr) {
      socket_->Type(keys);
      process_->Pump();
    } else {
      process_->Type(keys);
    }
  }
  std::string Describe() const {
    return socket_ != nullptr ? process_->Describe() + socket_->screen().Dump()
                              : process_->Describe();
  }
  void Kill(int signal) { process_->Kill(signal); }
  void WaitForExit(nbtest::Deadline deadline) { process_->WaitForExit(deadline); }
  Place place() const { return place_; }

 private:
  Place place_;
};

// The configuration every tree of the bench has: NODEREC 250, and one
// caller posting ten lines a second, so no posting limit.
std::vector<std::string> BenchConfig() {
  return {"NODEREC  250", "STRMLEN  256", "MSGREC   1000", "POSTRATE 0"};
}

// A DOOR.SYS for a caller on COM1, as a BBS writes it for a line.
void OnLine(DoorSys& door) {
  door.com_port = "COM1:";
  door.lines[nb::door_sys::kLockedRate] = kLineRate;
}

// A tree with N nodes whose callers were all here before (no first visit),
// and five rooms ROOM1 to ROOM5.
class Tree {
 public:
  // `older_node` runs the `older` door, the rest `door`. With `mixed`, the
  // callers are in the places PlaceOf gives, otherwise all at the console.
  Tree(int nodes, std::string door, bool mixed, int older_node = 0, std::string older = {})
      : door_(std::move(door)), mixed_(mixed), older_node_(older_node), older_(std::move(older)) {
    tree_.InstallData(NB_SHIPPED_DATA_DIR);
    nbbench::StoreReturningCallers(tree_, nodes);
    // Once for all: rewriting it while other nodes start would let them
    // read half a file.
    std::vector<std::string> config = BenchConfig();
    for (int room = 1; room <= kRooms; ++room) {
      config.push_back("R" + std::to_string(room) + "ENABLE");
      config.push_back("R" + std::to_string(room) + "KEYWRD ROOM" + std::to_string(room));
    }
    tree_.WriteConfig(config);
  }
  static std::string Name(int n) { return nbbench::CallerName(n); }
  static bool OffersSpySocket(int node) { return node % 2 == 1; }
  Place PlaceOfNode(int node) const { return mixed_ ? PlaceOf(node) : Place::kConsole; }
  std::unique_ptr<BenchNode> Start(int node) {
    const Place place = PlaceOfNode(node);
    DoorSys door;
    door.node = node;
    door.name = "CALLER " + std::to_string(node);
    if (place != Place::kConsole) {
      OnLine(door);
    }
    tree_.WriteDoorSys(door);
    tree_.WriteUserInfo(door);
    const std::string program = node == older_node_ ? older_ : door_;
    nbtest::SessionOptions options = tree_.DoorSession(node, program);
    if (place == Place::kConsole) {
      options.env["NBCONSOLE"] = "stdio";
    } else {
      // As a BBS starts a native door: the wrapper, the caller on its
      // standard input and output or on a descriptor, no console.
      options.program = NATTERBY_DOOR_SCRIPT;
      options.args = {tree_.NodeDir(node), program};
      options.env["NBLINE"] = place == Place::kPtyLine ? "stdio" : "fd:3";
      // A BBS's node process has no terminal on a socket door's standard
      // input; the bench's pty there would have the door paint a sysop's
      // screen beside the caller's line, a second write a message.
      options.env["NBCONSOLE"] = "none";
    }
    // Even nodes offer no console to spies (their group is none of the
    // host's), so that the idle figures show what the socket costs.
    if (!OffersSpySocket(node)) {
      options.env["NBSPYGROUP"] = "chat-bench-no-such-group";
    }
    return std::make_unique<BenchNode>(options, place);
  }
  BbsTree& tree() { return tree_; }
  std::string messages() { return tree_.root() + "MSGS/"; }

 private:
  BbsTree tree_;
  std::string door_;
  bool mixed_;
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
  // Killed outright: nothing of their ends is measured, the tree goes with
  // them, and a door told to end reads the ring's backlog first, which
  // after the watched appends took minutes.
  ~Nodes() {
    for (auto& door : doors_) {
      door->Kill(SIGKILL);
    }
    for (auto& door : doors_) {
      door->WaitForExit(nbtest::In(10s));
    }
  }
  // Also read whenever the nodes are: floors, a spy.
  void AlsoPump(std::function<void()> pump) { also_.push_back(std::move(pump)); }
  void StopLastPump() { also_.pop_back(); }
  void PumpAll() {
    for (auto& door : doors_) {
      door->Pump();
    }
    for (auto& pump : also_) {
      pump();
    }
  }
  bool WaitFor(BenchNode& door, std::string_view text, Clock::duration limit) {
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
  BenchNode& at(int node) { return *doors_[node - 1]; }
  Place PlaceOfNode(int node) const { return doors_[node - 1]->place(); }
  std::size_t size() const { return doors_.size(); }

 private:
  std::vector<std::unique_ptr<BenchNode>> doors_;
  std::vector<std::function<void()>> also_;
};

// Waits for `text` on every screen of `views`, and returns the moment each
// showed it (the deadline for one that never did). The screens are read on
// threads of their own, each polling its share of the descriptors: reading
// and searching 250 screens in turn on one thread took tens of
// milliseconds a line, which would be measured as latency.
std::vector<Clock::time_point> WaitOnAll(const std::vector<CallerView*>& views,
                                         const std::string& text, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  std::vector<Clock::time_point> shown(views.size(), deadline);
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, views.size());
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < threads; ++t) {
    readers.emplace_back([&, t] {
      std::vector<std::size_t> pending;
      for (std::size_t i = t; i < views.size(); i += threads) {
        pending.push_back(i);
      }
      std::vector<pollfd> fds;
      while (!pending.empty() && Clock::now() < deadline) {
        fds.clear();
        for (std::size_t i : pending) {
          fds.push_back({views[i]->descriptor(), POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 10);
        for (std::size_t k = fds.size(); k-- > 0;) {
          if (fds[k].revents == 0) {
            continue;
          }
          CallerView& view = *views[pending[k]];
          view.Pump();
          if (view.screen().Contains(text)) {
            shown[pending[k]] = Clock::now();
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
          }
        }
      }
    });
  }
  for (auto& reader : readers) {
    reader.join();
  }
  return shown;
}

double CoreFraction(long long run_ns, Clock::duration wall) {
  return static_cast<double>(run_ns) / 1e9 / Seconds(wall);
}

// The environment a BBS gives a door: the bench's own, less what would
// steer the door (as the harness's sessions do), with the door's settings.
std::vector<std::string> DoorEnvironment(const std::map<std::string, std::string>& settings) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    if (equals == std::string::npos || name == "LINES" || name == "COLUMNS" || name == "LC_ALL" ||
        name.rfind("NB", 0) == 0) {
      continue;
    }
    env[name] = text.substr(equals + 1);
  }
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  for (const auto& [name, value] : settings) {
    env[name] = value;
  }
  std::vector<std::string> all;
  for (const auto& [name, value] : env) {
    all.push_back(name + "=" + value);
  }
  return all;
}

// What ends the welcome screen, the first a caller sees.
constexpr const char* kFirstScreenEnd = "-- More --";

// One way a door starts: where its caller is and the tree's paths.
struct StartCase {
  std::string label;
  int tree_nodes;
  bool on_line;    // COM1 on stdio, headless; otherwise COM0 at the console
  bool dos_paths;  // DOOR.SYS and NATTERBY.CFG in DOS style, C: the tree
};

// Node 1's start in a tree laid out for `start`.
nbbench::StartCommand DoorStart(BbsTree& tree, const Options& options, const StartCase& start) {
  tree.InstallData(NB_SHIPPED_DATA_DIR);
  nbbench::StoreReturningCallers(tree, start.tree_nodes);
  std::vector<std::string> config = BenchConfig();
  std::map<std::string, std::string> settings;
  DoorSys door;
  door.name = "CALLER 1";
  if (start.dos_paths) {
    std::string root = tree.root();
    root.pop_back();
    settings["NBDRIVE_C"] = root;
    door.main_dir = "C:\\";
    door.general_dir = "C:\\";
    config.push_back(BbsTree::ConfigLine("DATAPATH", "C:\\DATA\\"));
    config.push_back(BbsTree::ConfigLine("MSGPATH", "C:\\MSGS\\"));
  }
  if (start.on_line) {
    OnLine(door);
    settings["NBLINE"] = "stdio";
  } else {
    settings["NBCONSOLE"] = "stdio";
  }
  tree.WriteConfig(config);
  tree.WriteDoorSys(door);
  tree.WriteUserInfo(door);
  return {options.door, {}, tree.NodeDir(1), DoorEnvironment(settings)};
}

// One start of node 1 read to its first screen. The door is killed there:
// one ended by a signal closes the session as a dropped carrier does, which
// takes a second; its record is blanked as that close would have done, so
// that each start finds the tree as the first did.
nbbench::FirstScreen StartOnce(BbsTree& tree, const nbbench::StartCommand& door, bool trace) {
  nbbench::FirstScreen screen = nbbench::ReadFirstScreen(door, kFirstScreenEnd, trace, SIGKILL);
  const int fd = open((tree.msg_dir() + "NTRBNODE.DTA").c_str(), O_WRONLY | O_CLOEXEC);
  const std::string blank(nb::kNodeRecordSize, '\0');
  if (fd < 0 || pwrite(fd, blank.data(), blank.size(), 0) != static_cast<ssize_t>(blank.size())) {
    std::fprintf(stderr, "chat_bench: cannot blank node 1's record\n");
  }
  close(fd);
  return screen;
}

// Starts read by the minimal reader, door and static program in turn, the
// median of many (a start varies by a millisecond on a busy machine); then
// one traced start of each for its system calls.
void MeasureStartup(const Options& options, const StartCase& start) {
  BbsTree tree;
  const nbbench::StartCommand door = DoorStart(tree, options, start);
  const nbbench::FirstScreen first = StartOnce(tree, door, false);
  if (!first.shown) {
    std::fprintf(stderr, "chat_bench: no first screen (%s)\n%s\n", start.label.c_str(),
                 first.output.c_str());
    return;
  }
  const nbbench::StartCommand trivial = {NB_FLOOR_PATH, {"print", first.output}, tree.root(), {}};
  std::vector<double> wall[2];
  std::vector<double> cpu[2];
  for (int round = 0; round < kStartRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const auto screen = which == 0 ? StartOnce(tree, door, false)
                                     : nbbench::ReadFirstScreen(trivial, kFirstScreenEnd, false);
      wall[which].push_back(screen.wall_ms);
      cpu[which].push_back(screen.cpu_ms);
    }
  }
  const double door_ms = Percentile(wall[0], 0.5);
  const double floor_ms = Percentile(wall[1], 0.5);
  const double door_cpu = Percentile(cpu[0], 0.5);
  const double floor_cpu = Percentile(cpu[1], 0.5);
  const std::string label = "start-up, " + start.label;
  Print(label + ": wall (median of " + std::to_string(kStartRounds) + ")",
        Format("%.2f ms", door_ms) + Times(door_ms, floor_ms),
        Format("a static program printing its bytes %.2f ms", floor_ms));
  Print(label + ": CPU", Format("%.2f ms", door_cpu) + Times(door_cpu, floor_cpu),
        Format("the static program %.2f ms", floor_cpu));
  const auto door_calls = StartOnce(tree, door, true);
  const auto floor_calls = nbbench::ReadFirstScreen(trivial, kFirstScreenEnd, true);
  Print(label + ": calls before the first screen",
        Format("%.0f", static_cast<double>(door_calls.calls)),
        Format("the static program %.0f", static_cast<double>(floor_calls.calls)));
  std::printf("    the most frequent: %s\n",
              nbbench::MostFrequentCalls(door_calls.calls_by_number, 6).c_str());
  std::fflush(stdout);
}

// The ring of the tree whose messages directory is `messages`, opened as
// a door opens it, with the units a door's ring stands on.
struct BenchRing {
  explicit BenchRing(const std::string& messages)
      : platform(nb::MakePosixPlatform()),
        settings(RingSettings(messages)),
        local(*platform),
        logs(*platform, local),
        chain(platform->clock(), local),
        ring(*platform, local, logs, settings) {
    ring.Open(chain);
  }
  static nb::Settings RingSettings(const std::string& messages) {
    nb::Settings settings;
    settings.msgPath = messages;
    settings.msgRecords = 1000;
    return settings;
  }
  std::unique_ptr<nb::Platform> platform;
  nb::Settings settings;
  nb::LocalWriter local;
  nb::Logs logs;
  nb::ShutdownChain chain;
  nb::MessageFile ring;
};

// Appends from one writer for `period` into a channel nobody is in. The
// ring then holds nothing but these, which every node reads in turn.
double AppendsPerSecond(const std::string& messages, Clock::duration period) {
  BenchRing bench(messages);
  nb::MessageFile& ring = bench.ring;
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

// The bare node of the chat rows with nothing else running: a line posted
// into the main channel every 100 ms, which it alone hears. A process that
// wakes on an idle machine costs more than one among busy neighbours, so
// this is no floor for the doors; it shows how far timing alone is off.
void MeasureBareNodeAlone(const Options& options) {
  BbsTree tree;
  const std::string messages = tree.root() + "MSGS/";
  BenchRing bench(messages);
  nb::MessageFile& ring = bench.ring;
  const std::string bell =
      messages + std::string(nb::kBellDirectory) + "/" + nb::ChannelBell(nb::kMainChannel);
  close(open(bell.c_str(), O_WRONLY | O_CREAT, 0664));
  BareNode bare(messages, Place::kConsole);
  std::this_thread::sleep_for(100ms);
  Meter meter({bare.pid()});
  const int lines = std::max(options.seconds / 2, 1) * 10;
  const auto start = Clock::now();
  for (int sent = 0; sent < lines; ++sent) {
    ring.PostMessage(nb::MsgSay, Tree::Name(1), "", nb::kMainChannel, 0, "alone");
    while (Clock::now() < start + (sent + 1) * 100ms) {
      bare.Pump();
      std::this_thread::sleep_for(2ms);
    }
  }
  Print("chat: a bare node alone (nothing else on), CPU a message",
        Format("%.1f us", static_cast<double>(meter.CpuNs()) / 1000 / lines),
        "none: the chat rows' floors run beside the doors");
}

// Node 1 posts a line every 100 ms for `period`, its text starting with
// `tag`.
int PostLines(Nodes& nodes, const std::string& tag, Clock::duration period) {
  const auto start = Clock::now();
  int sent = 0;
  while (Clock::now() - start < period) {
    nodes.at(1).Type(tag + " " + std::to_string(sent++) + "\r");
    const auto next = start + sent * 100ms;
    while (Clock::now() < next) {
      nodes.PumpAll();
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
  std::vector<Meter> places;
  for (Place place : kPlaces) {
    places.emplace_back(nodes.Pids([&](int node) { return nodes.PlaceOfNode(node) == place; }));
  }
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
  if (!label.empty()) {
    return;
  }
  Print("idle: a node offering the spy socket", idle(spied), "without it: " + idle(unspied));
  for (Place place : {Place::kPtyLine, Place::kTelnet}) {
    const Meter& meter = places[static_cast<std::size_t>(place)];
    if (!meter.empty()) {
      Print("idle: a node " + PlaceName(place), idle(meter), "at the console: " + idle(places[0]));
    }
  }
}

void MeasureWatchedRing(Tree& tree, double alone, int n) {
  const double watched = AppendsPerSecond(tree.messages(), 2s);
  Print("ring: appends a second, " + std::to_string(n) + " idle doors watching",
        Format("%.0f (%.1f us each)", watched, 1e6 / watched),
        Format("nobody watching: %.0f", alone));
}

// natterby-sysop spy attached to one node, on a terminal of its own.
class Spy {
 public:
  Spy(const Options& options, Tree& tree, int node) {
    nbtest::SessionOptions spy;
    spy.program = options.sysop;
    spy.args = {"spy", std::to_string(node), tree.tree().root()};
    session_ = std::make_unique<PtySession>(spy);
  }
  ~Spy() {
    session_->Kill(SIGTERM);
    session_->WaitForExit(nbtest::In(10s));
  }
  bool Shows(Nodes& nodes, std::string_view text) {
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until && !session_->screen().Contains(text)) {
      nodes.PumpAll();
      std::this_thread::sleep_for(5ms);
    }
    return session_->screen().Contains(text);
  }
  void Pump() { session_->Pump(); }
  pid_t pid() const { return session_->pid(); }

 private:
  std::unique_ptr<PtySession> session_;
};

// A place's receivers, what they cost a message against the bare node in
// the same place.
struct PlaceCost {
  double cpu_us = 0;
  double floor_us = 0;
};

PlaceCost PrintPlace(const std::string& label, Place place, const Meter& receivers,
                     const Meter& floor, int lines) {
  const double per_message = static_cast<double>(receivers.size()) * lines;
  const double per_floor_message = static_cast<double>(floor.size()) * lines;
  const auto per = [&](long long value, double count) {
    return static_cast<double>(value) / count;
  };
  // CPU a message of the middle receiver against the middle bare node.
  PlaceCost cost{receivers.MedianCpuNs() / lines / 1000, floor.MedianCpuNs() / lines / 1000};
  const std::string where = PlaceName(place);
  const std::string bare = "a bare node " + where + " ";
  Print(label + "chat: a receiver " + where + ", CPU a message",
        Format("%.1f us", cost.cpu_us) + Times(cost.cpu_us, cost.floor_us),
        bare + Format("%.1f us", cost.floor_us));
  Print(label + "chat: a receiver " + where + ", wake-ups a message",
        Format("%.2f", per(receivers.WakeCount(), per_message)),
        bare + Format("%.2f", per(floor.WakeCount(), per_floor_message)));
  Print(label + "chat: a receiver " + where + ", calls a message",
        Format("%.1f reads, %.1f writes", per(receivers.ReadCalls(), per_message),
               per(receivers.WriteCalls(), per_message)),
        bare + Format("%.1f reads, %.1f writes", per(floor.ReadCalls(), per_floor_message),
                      per(floor.WriteCalls(), per_floor_message)));
  return cost;
}

// Receivers are today's doors other than the sender, node 1, and the
// spied node; the older door, where one runs, is none of them.
void MeasureOneChannel(Tree& tree, Nodes& nodes, const Options& options, int n, Run& run,
                       Floors& floors, int older_node = 0) {
  const std::string label = older_node == 0 ? "" : kOlderLabel;
  const bool spied = older_node == 0 && n >= kSpiedNode;
  std::unique_ptr<Spy> spy;
  if (spied) {
    spy = std::make_unique<Spy>(options, tree, kSpiedNode);
    nodes.AlsoPump([&spy] { spy->Pump(); });
    if (!spy->Shows(nodes, "Node: " + std::to_string(kSpiedNode))) {
      std::fprintf(stderr, "chat_bench: the spy shows nothing of node %d\n", kSpiedNode);
    }
  }
  nodes.Touch();
  nodes.Settle(1s);
  const auto receiver = [&](int node) {
    return node != 1 && node != older_node && !(spied && node == kSpiedNode);
  };
  Meter sender(nodes.Pids([](int node) { return node == 1; }));
  std::vector<Meter> receivers;
  std::vector<Meter> floor;
  for (Place place : kPlaces) {
    receivers.emplace_back(
        nodes.Pids([&](int node) { return receiver(node) && nodes.PlaceOfNode(node) == place; }));
    floor.emplace_back(floors.Pids(place));
  }
  Meter watched(nodes.Pids([&](int node) { return spied && node == kSpiedNode; }));
  Meter watcher(spied ? std::vector<pid_t>{spy->pid()} : std::vector<pid_t>{});
  const int lines = PostLines(nodes, "load line", std::chrono::seconds(options.seconds));
  std::array<PlaceCost, 3> costs{};
  for (Place place : kPlaces) {
    const auto at = static_cast<std::size_t>(place);
    if (!receivers[at].empty()) {
      costs[at] = PrintPlace(label, place, receivers[at], floor[at], lines);
    }
  }
  for (Place place : {Place::kPtyLine, Place::kTelnet}) {
    const PlaceCost& line = costs[static_cast<std::size_t>(place)];
    if (line.cpu_us > 0 && costs[0].cpu_us > 0) {
      Print(label + "chat: a receiver " + PlaceName(place) + " against the console's",
            Format("%.2f times", line.cpu_us / costs[0].cpu_us),
            Format("the console's %.1f us; the goal: 1.2 times", costs[0].cpu_us));
    }
  }
  if (spied) {
    const double watched_us = static_cast<double>(watched.CpuNs()) / 1000 / lines;
    Print("chat: a console node with a spy attached, CPU a message",
          Format("%.1f us", watched_us) + Times(watched_us, costs[0].cpu_us),
          Format("the console's receivers without one %.1f us", costs[0].cpu_us));
    Print("chat: the spy's CPU a message of the node",
          Format("%.1f us", static_cast<double>(watcher.CpuNs()) / 1000 / lines), "-");
    nodes.StopLastPump();
    spy.reset();
  }
  const double sender_us = static_cast<double>(sender.CpuNs()) / 1000 / lines;
  if (older_node == 0) {
    run.sender_us_by_nodes[n] = sender_us;
  }
  Print(label + "chat: the sender's CPU a line", Format("%.0f us", sender_us), "-");
}

// Latency to the last node of each place to show a line, and to the last
// of its bare nodes; the rows of a place hold its median and 99th
// percentile.
void MeasureLatency(Nodes& nodes, Floors& floors, const Options& options,
                    const std::string& label = {}) {
  nodes.Touch();
  nodes.Settle(2s);
  std::vector<CallerView*> views;
  std::vector<Place> places;
  std::vector<bool> bare;
  for (int node = 2; node <= static_cast<int>(nodes.size()); ++node) {
    views.push_back(&nodes.at(node));
    places.push_back(nodes.PlaceOfNode(node));
    bare.push_back(false);
  }
  for (Place place : kPlaces) {
    for (BareNode* node : floors.in(place)) {
      views.push_back(node);
      places.push_back(place);
      bare.push_back(true);
    }
  }
  std::array<std::vector<double>, 3> doors_ms;
  std::array<std::vector<double>, 3> floors_ms;
  for (int i = 0; i < options.lines; ++i) {
    const std::string text = "latency " + std::to_string(i) + " x";
    const auto sent_at = Clock::now();
    nodes.at(1).Type(text + "\r");
    const auto shown = WaitOnAll(views, Tree::Name(1) + ": " + text, 5s);
    // The moment the last door and the last bare node of each place showed it.
    std::array<std::array<Clock::time_point, 3>, 2> last{};
    for (std::size_t v = 0; v < views.size(); ++v) {
      auto& at = last[bare[v] ? 1 : 0][static_cast<std::size_t>(places[v])];
      at = std::max(at, shown[v]);
    }
    for (std::size_t at = 0; at < 3; ++at) {
      if (last[0][at] != Clock::time_point{}) {
        doors_ms[at].push_back(Seconds(last[0][at] - sent_at) * 1000);
      }
      floors_ms[at].push_back(Seconds(last[1][at] - sent_at) * 1000);
    }
    nodes.PumpAll();  // the sender's echo
  }
  const double console = Percentile(doors_ms[0], 0.5);
  const double console99 = Percentile(doors_ms[0], 0.99);
  for (Place place : kPlaces) {
    const auto at = static_cast<std::size_t>(place);
    if (doors_ms[at].empty()) {
      continue;
    }
    const double median = Percentile(doors_ms[at], 0.5);
    const double p99 = Percentile(doors_ms[at], 0.99);
    const std::string beside = place == Place::kConsole ? ""
                                                        : Format("; the console's %.1f ms (%+.1f)",
                                                                 console, median - console);
    const std::string beside99 =
        place == Place::kConsole ? "" : Format("; the console's %.1f ms", console99);
    Print(label + "line latency to every node " + PlaceName(place) + ": median",
          Format("%.1f ms", median),
          Format("a bare node %.1f ms", Percentile(floors_ms[at], 0.5)) + beside);
    Print(label + "line latency " + PlaceName(place) + ": 99th percentile", Format("%.1f ms", p99),
          Format("a bare node %.1f ms", Percentile(floors_ms[at], 0.99)) + beside99);
  }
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

// Spreads the nodes over the five rooms; node 1 posts in room 1. The
// members and non-members measured are the console's.
void MeasureRooms(Tree& tree, Nodes& nodes, const Options& options, int n, Run& run) {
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
  const auto console = [&](int node) {
    return node != 1 && nodes.PlaceOfNode(node) == Place::kConsole;
  };
  const auto member = [&](int node) { return console(node) && RoomOf(node) == 1; };
  Meter sender(nodes.Pids([](int node) { return node == 1; }));
  Meter members(nodes.Pids(member));
  Meter others(nodes.Pids([&](int node) { return console(node) && !member(node); }));
  const int lines = PostLines(nodes, "room line", std::chrono::seconds(options.seconds));
  const double room = n / kRooms;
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

// Every node reads every other's arrival, 50 ms apiece: that backlog
// drains before anything is measured.
void SettleArrivals(Nodes& nodes, int n) {
  nodes.Settle(std::chrono::milliseconds(60 * n));
  nodes.Settle(3s);
}

void MeasureNodes(const Options& options, int n, double ring_alone, Run& run) {
  std::printf("N = %d nodes\n", n);
  std::fflush(stdout);
  const auto began = Clock::now();
  const auto stage = [&](const char* what) {
    std::fprintf(stderr, "chat_bench: N = %d, %s at %.0f s\n", n, what,
                 Seconds(Clock::now() - began));
  };
  Tree tree(n, options.door, true);
  Nodes nodes(tree, n);
  stage("the nodes in the chat");
  SettleArrivals(nodes, n);
  MeasureIdle(nodes, options);
  stage("idle measured");
  Floors floors(tree.messages());
  nodes.AlsoPump([&floors] { floors.PumpAll(); });
  MeasureOneChannel(tree, nodes, options, n, run, floors);
  MeasureLatency(nodes, floors, options);
  MeasureMemory(nodes, n);
  stage("chat measured");
  if (n >= 2 * kRooms) {
    MeasureRooms(tree, nodes, options, n, run);
    stage("rooms measured");
  }
  MeasureKeys(nodes, options, n);
  // Last: the nodes take minutes to read the hundreds of thousands of
  // appends.
  MeasureWatchedRing(tree, ring_alone, n);
  stage("keys and ring measured");
  nodes.StopLastPump();
}

// The same tree, all at the console, with the older door on its last
// node: the doors of today watch the ring as well as their bells while it
// is on.
void MeasureWithOlderDoor(const Options& options, int n) {
  std::printf("N = %d nodes, node %d of them the older door\n", n, n);
  std::fflush(stdout);
  Tree tree(n, options.door, false, n, options.older);
  Nodes nodes(tree, n);
  SettleArrivals(nodes, n);
  MeasureIdle(nodes, options, n);
  Floors floors(tree.messages());
  nodes.AlsoPump([&floors] { floors.PumpAll(); });
  Run unused;
  MeasureOneChannel(tree, nodes, options, n, unused, floors, n);
  MeasureLatency(nodes, floors, options, kOlderLabel);
  nodes.StopLastPump();
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: chat_bench [--nodes 10,50,250] [--seconds 20] [--lines 100] [--keys 200]\n"
               "                  [--door PATH] [--sysop PATH] [--older PATH|none]\n");
  std::exit(2);
}

// The doors start in their node directories: a path from here must not
// depend on where that is.
std::string Absolute(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    std::fprintf(stderr, "chat_bench: no such program: %s\n", path.c_str());
    std::exit(2);
  }
  std::string absolute = resolved;
  std::free(resolved);
  return absolute;
}

Options Parse(int argc, char** argv) {
  Options options;
  if (argc % 2 != 1) {
    Usage();
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--nodes") {
      options.nodes.clear();
      std::stringstream list(value);
      for (std::string n; std::getline(list, n, ',');) {
        options.nodes.push_back(std::clamp(std::stoi(n), 2, 250));
      }
    } else if (flag == "--seconds") {
      options.seconds = std::max(std::stoi(value), 1);
    } else if (flag == "--lines") {
      options.lines = std::max(std::stoi(value), 1);
    } else if (flag == "--keys") {
      options.keys = std::max(std::stoi(value), 1);
    } else if (flag == "--door") {
      options.door = Absolute(value);
    } else if (flag == "--sysop") {
      options.sysop = Absolute(value);
    } else if (flag == "--older") {
      options.older = value == "none" ? value : Absolute(value);
    } else {
      Usage();
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::printf("chat_bench on %u cores, door %s\n", std::thread::hardware_concurrency(),
              options.door.c_str());
  const auto began = Clock::now();
  const auto took = [&](const char* what) {
    std::fprintf(stderr, "chat_bench: %s done at %.0f s\n", what, Seconds(Clock::now() - began));
  };
  MeasureStartup(options, {"console, 2 nodes", 2, false, false});
  MeasureStartup(options, {"console, 250 nodes", 250, false, false});
  MeasureStartup(options, {"BBS line, 250 nodes", 250, true, true});
  took("start-up");
  const double ring_alone = MeasureRing();
  MeasureBareNodeAlone(options);
  took("ring and bare node");
  Run run;
  const bool older = options.older != "none" && access(options.older.c_str(), X_OK) == 0;
  if (!older) {
    std::printf("no older door (%s): its rows are left out\n", options.older.c_str());
  }
  for (int n : options.nodes) {
    MeasureNodes(options, n, ring_alone, run);
    took(("N = " + std::to_string(n)).c_str());
    if (older) {
      MeasureWithOlderDoor(options, n);
      took(("N = " + std::to_string(n) + " with the older door").c_str());
    }
  }
  std::printf("done\n");
  return 0;
}

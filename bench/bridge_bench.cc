// The bridge's figures: the latency of a line from Enter on a node of one
// tree to the line on a node of another tree bridged through two linked
// ngircd, beside the latency to another node of the same tree in the same
// run, and the bridges' CPU for each relayed line.
//
//   build/bench/bridge_bench [--lines N] [--gap-ms MS]
//
// The lines go out one at a time, `gap-ms` apart (by default more than the
// bridge's output pacing lets one line through), so that each is measured
// on its own rather than as a wait in the pacer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"
#include "harness/bbs_tree.h"
#include "harness/irc_network.h"
#include "harness/pty_session.h"

namespace {

using namespace std::chrono_literals;
using nbtest::BbsTree;
using nbtest::Clock;
using nbtest::PtySession;

struct Options {
  int lines = 10;
  int gap_ms = 2500;
};

struct Board {
  const char* tag;
  const char* nick;
  BbsTree tree;
  std::unique_ptr<PtySession> bridge;
  std::vector<std::unique_ptr<PtySession>> nodes;
};

std::vector<PtySession*> everything;

void PumpAll() {
  for (PtySession* session : everything) {
    session->Pump();
  }
}

template <typename Condition>
bool WaitUntil(Condition holds, Clock::duration limit) {
  return nbtest::PumpUntil(holds, PumpAll, nbtest::In(limit), 1ms);
}

std::vector<std::string> Config(const Board& board, int port) {
  return {BbsTree::ConfigLine("IRCSERV", "127.0.0.1:" + std::to_string(port)),
          BbsTree::ConfigLine("IRCTAG", board.tag), BbsTree::ConfigLine("IRCNICK", board.nick),
          BbsTree::ConfigLine("IRCMAIN", "#natterby")};
}

void StartBridge(Board& board, int port) {
  board.tree.WriteConfig(Config(board, port));
  nbtest::SessionOptions options;
  options.program = NATTERBY_BRIDGE_PATH;
  options.args = {board.tree.root()};
  options.env = {{"NBCONSOLE", "none"}};
  board.bridge = std::make_unique<PtySession>(options);
  everything.push_back(board.bridge.get());
}

bool StartNode(Board& board, int node, int port) {
  nbtest::DoorSys door;
  door.node = node;
  door.name = nbbench::CallerName(node);
  board.tree.SetUpNode(door, Config(board, port));
  nbtest::SessionOptions options = board.tree.DoorSession(node, NATTERBY_PATH);
  options.env["NBCONSOLE"] = "stdio";
  board.nodes.push_back(std::make_unique<PtySession>(options));
  PtySession& session = *board.nodes.back();
  everything.push_back(&session);
  if (!WaitUntil([&] { return session.screen().Contains("-- More --"); }, 10s)) {
    return false;
  }
  session.Type("\r");
  return WaitUntil([&] { return session.screen().Contains("You are in"); }, 10s);
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  if (values.empty()) {
    return 0;
  }
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lines") == 0) {
      options.lines = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--gap-ms") == 0) {
      options.gap_ms = std::max(0, std::atoi(argv[i + 1]));
    }
  }
  return options;
}

int Run(const Options& options) {
  nbtest::IrcNetwork network;
  if (!network.WaitLinked(nbtest::In(20s))) {
    std::fprintf(stderr, "bridge_bench: the IRC servers did not link\n");
    return 1;
  }
  Board boards[2] = {{"Harbour", "HarbourBBS", {}, {}, {}}, {"Cove", "CoveBBS", {}, {}, {}}};
  for (int b : {0, 1}) {
    boards[b].tree.InstallData(NB_SHIPPED_DATA_DIR);
    nbbench::StoreReturningCallers(boards[b].tree, 2);
    StartBridge(boards[b], network.port(b));
  }
  for (int b : {0, 1}) {
    const auto joined = [&] {
      return boards[b].tree.Exists("DATA/NTRBIRC.LOG") &&
             boards[b].tree.ReadFile("DATA/NTRBIRC.LOG").find("joined") != std::string::npos;
    };
    if (!WaitUntil(joined, 20s)) {
      std::fprintf(stderr, "bridge_bench: bridge %d did not join\n", b);
      return 1;
    }
  }
  if (!StartNode(boards[1], 1, network.port(1)) || !StartNode(boards[0], 1, network.port(0)) ||
      !StartNode(boards[0], 2, network.port(0))) {
    std::fprintf(stderr, "bridge_bench: a node did not start\n");
    return 1;
  }
  PtySession& sender = *boards[0].nodes[0];
  PtySession& local = *boards[0].nodes[1];
  PtySession& remote = *boards[1].nodes[0];
  // The arrivals' notices out of the pacer first.
  WaitUntil([&] { return remote.screen().Contains("Caller 2 of Harbour"); }, 30s);
  WaitUntil([] { return false; }, 3s);

  // The bridges' idle CPU, to take out of the relayed lines' figure.
  const pid_t bridges[2] = {boards[0].bridge->pid(), boards[1].bridge->pid()};
  const auto bridges_cpu = [&] {
    return nbbench::RunNanoseconds(bridges[0]) + nbbench::RunNanoseconds(bridges[1]);
  };
  const long long idle_before = bridges_cpu();
  const auto idle_started = Clock::now();
  WaitUntil([] { return false; }, 5s);
  const double idle_ns_a_second =
      static_cast<double>(bridges_cpu() - idle_before) /
      std::chrono::duration<double>(Clock::now() - idle_started).count();
  const long long cpu_before = bridges_cpu();
  const auto started = Clock::now();
  std::vector<double> local_ms;
  std::vector<double> remote_ms;
  std::vector<double> extra_ms;  // the remote line after the local one
  for (int i = 0; i < options.lines; ++i) {
    const std::string text = "bridged line " + std::to_string(i) + " x";
    const auto sent_at = Clock::now();
    sender.Type(text + "\r");
    Clock::time_point local_at{};
    Clock::time_point remote_at{};
    WaitUntil(
        [&] {
          if (local_at == Clock::time_point{} && local.screen().Contains("Caller 1: " + text)) {
            local_at = Clock::now();
          }
          if (remote_at == Clock::time_point{} &&
              remote.screen().Contains("Caller 1 of Harbour: " + text)) {
            remote_at = Clock::now();
          }
          return local_at != Clock::time_point{} && remote_at != Clock::time_point{};
        },
        30s);
    if (local_at == Clock::time_point{} || remote_at == Clock::time_point{}) {
      std::fprintf(stderr, "bridge_bench: line %d did not arrive\n", i);
      return 1;
    }
    local_ms.push_back(std::chrono::duration<double, std::milli>(local_at - sent_at).count());
    remote_ms.push_back(std::chrono::duration<double, std::milli>(remote_at - sent_at).count());
    extra_ms.push_back(std::chrono::duration<double, std::milli>(remote_at - local_at).count());
    WaitUntil([] { return false; }, std::chrono::milliseconds(options.gap_ms));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double busy_ns =
      static_cast<double>(bridges_cpu() - cpu_before) - idle_ns_a_second * seconds;
  const double cpu_us = std::max(0.0, busy_ns) / 1000.0 / options.lines;

  std::printf("line latency, Enter to a node of the same tree: median %.2f ms, 90th %.2f ms\n",
              Percentile(local_ms, 0.5), Percentile(local_ms, 0.9));
  std::printf(
      "line latency, Enter to a node of the other tree through IRC: median %.2f ms, "
      "90th %.2f ms (after the local line: median %.2f ms)\n",
      Percentile(remote_ms, 0.5), Percentile(remote_ms, 0.9), Percentile(extra_ms, 0.5));
  std::printf(
      "the two bridges' CPU a relayed line (sender's and receiver's together, their idle "
      "%.1f us a second taken out): %.0f us\n",
      idle_ns_a_second / 1000.0, cpu_us);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Run(ParseOptions(argc, argv));
}

// soak: N real doors on one BBS tree under load for a while, then checked.
//
//   soak [--nodes 64] [--seconds 180] [--rate 12]
//
// The callers sit in four channels (the main channel and three node
// channels); two of the main channel's are in a private chat. For the
// given time the others post lines, actions, whispers and re-joins, `rate`
// of them a second in all (a node shows at most 20 messages a second, so
// past that every node falls behind the ring), while the pair types keys at
// full speed. Every caller is on the door's standard input and output, as a
// Linux BBS runs it, and everything each one is sent is kept.
//
// Then it prints what was posted and delivered (every line to every other
// member of its channel), the processes that crashed or hung, the shared
// files' sizes against the start, descriptors and memory of each node
// against the start, and ends with "soak: passed" or "soak: FAILED".
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"
#include "config/door_sys_format.h"
#include "harness/bbs_tree.h"
#include "harness/pty_session.h"

namespace {

using namespace std::chrono_literals;
using nbtest::BbsTree;
using nbtest::Clock;
using nbtest::DoorSys;
using nbtest::PtySession;

struct Options {
  int nodes = 64;
  int seconds = 180;
  int rate = 12;
};

int OpenDescriptors(pid_t pid) {
  std::error_code code;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", code);
       !code && it != std::filesystem::directory_iterator(); it.increment(code)) {
    ++count;
  }
  return count;
}

struct Sample {
  long long rss_kb = 0;
  int descriptors = 0;
};

class Soak {
 public:
  explicit Soak(const Options& options) : options_(options), random_(1993) {
    tree_.InstallData(NB_SHIPPED_DATA_DIR);
    nbbench::StoreReturningCallers(tree_, options.nodes);
    // Every line posted is counted at every member: a random poster now
    // and then goes past the posting limit, so there is none.
    tree_.WriteConfig({"NODEREC  " + std::to_string(options.nodes), "STRMLEN  256", "MSGREC   1000",
                       "POSTRATE 0"});
    group_size_ = std::max(2, options.nodes / 4);
  }

  bool Run() {
    StartAll();
    if (!EveryoneInTheChat()) {
      std::printf("soak: not every node reached the chat\n");
      return false;
    }
    FormChannels();
    StartPrivateChat();
    Settle(3s);
    const std::map<std::string, std::uintmax_t> sizes = SharedFileSizes();
    std::vector<Sample> before = SampleAll();
    Load();
    Settle(15s);  // the readers catch up: 20 messages a second each
    std::vector<Sample> after = SampleAll();
    const bool delivered = CountDeliveries();
    const bool files = CompareSizes(sizes);
    const bool resources = CompareSamples(before, after);
    const bool ended = EndAll();
    const bool passed = delivered && files && resources && ended;
    std::printf("soak: %s\n", passed ? "passed" : "FAILED");
    return passed;
  }

 private:
  struct Line {
    int node;
    int seq;
  };

  int GroupOf(int node) const { return std::min(3, (node - 1) / group_size_); }
  int OwnerOf(int group) const { return group * group_size_ + 1; }
  bool InPrivateChat(int node) const { return node == pair_a_ || node == pair_b_; }
  PtySession& Door(int node) { return *doors_[node - 1]; }

  void StartAll() {
    for (int node = 1; node <= options_.nodes; ++node) {
      DoorSys door;
      door.node = node;
      door.name = "CALLER " + std::to_string(node);
      door.com_port = "COM1:";
      door.lines[nb::door_sys::kLockedRate] = "38400";
      tree_.WriteDoorSys(door);
      tree_.WriteUserInfo(door);
      nbtest::SessionOptions session = tree_.DoorSession(node, NATTERBY_PATH);
      session.env["NBLINE"] = "stdio";
      session.env["NBCONSOLE"] = "none";
      doors_.push_back(std::make_unique<PtySession>(session));
      doors_.back()->KeepTranscript();
    }
    for (int node = 1; node <= options_.nodes; ++node) {
      WaitFor(node, "-- More --", 60s);
      Door(node).Type("\r");
    }
  }

  bool EveryoneInTheChat() {
    const auto until = Clock::now() + 120s;
    while (Clock::now() < until) {
      PumpAll();
      if (nbbench::AllInChannel(tree_, options_.nodes)) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Groups 1 to 3 meet in their first node's channel, group 0 stays in the
  // main channel.
  void FormChannels() {
    for (int group = 1; group <= 3; ++group) {
      Door(OwnerOf(group)).Type("/J\r/UNLOCK\r");
      WaitFor(OwnerOf(group), "Your channel is open", 10s);
    }
    for (int node = 1; node <= options_.nodes; ++node) {
      const int group = GroupOf(node);
      if (group > 0 && node != OwnerOf(group)) {
        Door(node).Type("/JOIN #" + std::to_string(OwnerOf(group)) + "\r");
        PumpAll();
      }
    }
  }

  void StartPrivateChat() {
    pair_a_ = group_size_ - 1;
    pair_b_ = group_size_;
    if (pair_a_ < 2) {
      pair_a_ = pair_b_ = 0;
      return;
    }
    Door(pair_a_).Type("/CHAT " + nbbench::CallerName(pair_b_) + "\r");
    WaitFor(pair_b_, "to accept.", 10s);
    Door(pair_b_).Type("/CHAT " + nbbench::CallerName(pair_a_) + "\r");
    WaitFor(pair_a_, "You are now in a private chat", 10s);
  }

  void Load() {
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(options_.seconds);
    const auto gap = std::chrono::microseconds(1000000 / std::max(1, options_.rate));
    auto next = start;
    int keys = 0;
    while (Clock::now() < until) {
      if (Clock::now() >= next) {
        next += gap;
        Act();
      }
      if (pair_a_ != 0) {
        // Keys at full speed: a word and Enter now and then.
        // Each side its own mark, so that what crossed can be told apart.
        const bool first = (keys++ % 2) != 0;
        Door(first ? pair_a_ : pair_b_).Type(keys % 40 < 2 ? "\r" : first ? "{" : "}");
        ++keystrokes_;
      }
      PumpAll();
    }
  }

  // One thing a caller does.
  void Act() {
    int node = 0;
    do {
      node = static_cast<int>(random_() % options_.nodes) + 1;
    } while (InPrivateChat(node));
    const int group = GroupOf(node);
    const int kind = static_cast<int>(random_() % 20);
    if (kind < 12) {
      const int seq = ++seq_[node];
      lines_.push_back({node, seq});
      Door(node).Type("soak-" + std::to_string(node) + "-" + std::to_string(seq) + "\r");
    } else if (kind < 15) {
      Door(node).Type("hug\r");
      ++actions_;
    } else if (kind < 18) {
      const int other = OwnerOf(group) + static_cast<int>(random_() % group_size_);
      if (other != node && other <= options_.nodes && !InPrivateChat(other)) {
        Door(node).Type("/WHISPER " + nbbench::CallerName(other) + " psst\r");
        ++whispers_;
      }
    } else if (group > 0 && node != OwnerOf(group)) {
      Door(node).Type("/JOIN #" + std::to_string(OwnerOf(group)) + "\r");
      ++joins_;
    }
  }

  // Every line token "soak-N-S" the node was sent.
  static std::set<std::pair<int, int>> TokensIn(const std::string& text) {
    std::set<std::pair<int, int>> tokens;
    for (std::size_t at = text.find("soak-"); at != std::string::npos;
         at = text.find("soak-", at + 1)) {
      int node = 0;
      int seq = 0;
      if (std::sscanf(text.c_str() + at, "soak-%d-%d", &node, &seq) == 2) {
        tokens.insert({node, seq});
      }
    }
    return tokens;
  }

  bool CountDeliveries() {
    std::vector<std::set<std::pair<int, int>>> seen(options_.nodes + 1);
    for (int node = 1; node <= options_.nodes; ++node) {
      seen[node] = TokensIn(Door(node).transcript());
    }
    long long expected = 0;
    long long delivered = 0;
    for (const Line& line : lines_) {
      for (int node = 1; node <= options_.nodes; ++node) {
        if (node == line.node || InPrivateChat(node) || GroupOf(node) != GroupOf(line.node)) {
          continue;
        }
        ++expected;
        delivered += seen[node].count({line.node, line.seq});
      }
    }
    std::printf("  lines posted                   %zu\n", lines_.size());
    std::printf("  actions, whispers, re-joins    %d, %d, %d\n", actions_, whispers_, joins_);
    std::printf("  private-chat keys typed        %lld\n", keystrokes_);
    if (pair_a_ != 0) {
      // The partner's marks each side was shown once the chat began (a
      // slot holds 256 keys; what the partner has not read yet is dropped
      // when it is full).
      long long shown = 0;
      for (int node : {pair_a_, pair_b_}) {
        const std::string& text = Door(node).transcript();
        const char mark = node == pair_a_ ? '}' : '{';
        const std::size_t began = text.find("You are now in a private chat");
        if (began != std::string::npos) {
          shown += std::count(text.begin() + static_cast<std::ptrdiff_t>(began), text.end(), mark);
        }
      }
      std::printf("  private-chat keys shown across %lld\n", shown);
    }
    std::printf("  lines due to other members     %lld\n", expected);
    std::printf("  lines delivered                %lld\n", delivered);
    std::printf("  lines lost                     %lld\n", expected - delivered);
    return delivered == expected;
  }

  std::map<std::string, std::uintmax_t> SharedFileSizes() {
    std::map<std::string, std::uintmax_t> sizes;
    for (const char* name : {"MSGS/NTRBNODE.DTA", "MSGS/NTRBMSGS.DTA", "MSGS/NTRBSTRM.DTA",
                             "DATA/NTRBUSER.DTA", "DATA/NTRBUSER.IDX"}) {
      std::error_code code;
      sizes[name] = std::filesystem::file_size(tree_.root() + name, code);
    }
    return sizes;
  }

  bool CompareSizes(const std::map<std::string, std::uintmax_t>& before) {
    bool same = true;
    for (const auto& [name, size] : SharedFileSizes()) {
      if (size != before.at(name)) {
        std::printf("  %s grew from %ju to %ju bytes\n", name.c_str(), before.at(name), size);
        same = false;
      }
    }
    std::printf("  shared files at their sizes   %s\n", same ? "yes" : "NO");
    return same;
  }

  std::vector<Sample> SampleAll() {
    std::vector<Sample> samples;
    for (auto& door : doors_) {
      samples.push_back(
          {nbbench::ProcNumber(door->pid(), "status", "VmRSS:"), OpenDescriptors(door->pid())});
    }
    return samples;
  }

  bool CompareSamples(const std::vector<Sample>& before, const std::vector<Sample>& after) {
    long long most_growth = 0;
    int leaked = 0;
    long long resident_before = 0;
    long long resident_after = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      resident_before += before[i].rss_kb;
      resident_after += after[i].rss_kb;
      most_growth = std::max(most_growth, after[i].rss_kb - before[i].rss_kb);
      leaked += std::max(0, after[i].descriptors - before[i].descriptors);
    }
    std::printf("  descriptors leaked             %d\n", leaked);
    const auto nodes = static_cast<long long>(std::max<std::size_t>(1, before.size()));
    std::printf("  resident per node, start / end %lld / %lld kB\n", resident_before / nodes,
                resident_after / nodes);
    std::printf("  largest memory growth          %lld kB (resident)\n", most_growth);
    // Flat: the ring, the screen and the buffers are all of fixed size.
    return leaked == 0 && most_growth < 512;
  }

  // Every caller leaves with /Q; each door must end with status 0.
  bool EndAll() {
    for (int node : {pair_a_, pair_b_}) {
      if (node != 0) {
        Door(node).Type("\r/Q\r");
      }
    }
    Settle(1s);
    for (int node = 1; node <= options_.nodes; ++node) {
      Door(node).Type("\r/Q\r");
    }
    int crashed = 0;
    int hung = 0;
    for (int node = 1; node <= options_.nodes; ++node) {
      const auto status = Door(node).WaitForExit(nbtest::In(20s));
      if (!status) {
        ++hung;
      } else if (status->signal != 0 || status->code != 0) {
        ++crashed;
      }
    }
    std::printf("  crashed                        %d\n", crashed);
    std::printf("  hung                           %d\n", hung);
    return crashed == 0 && hung == 0;
  }

  void PumpAll() {
    for (auto& door : doors_) {
      door->Pump();
    }
  }
  void Settle(Clock::duration period) {
    const auto until = Clock::now() + period;
    while (Clock::now() < until) {
      PumpAll();
      std::this_thread::sleep_for(5ms);
    }
  }
  void WaitFor(int node, std::string_view text, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until && !Door(node).screen().Contains(text)) {
      PumpAll();
      std::this_thread::sleep_for(1ms);
    }
  }

  Options options_;
  BbsTree tree_;
  std::vector<std::unique_ptr<PtySession>> doors_;
  std::minstd_rand random_;
  int group_size_ = 16;
  int pair_a_ = 0;
  int pair_b_ = 0;
  std::map<int, int> seq_;
  std::vector<Line> lines_;
  int actions_ = 0;
  int whispers_ = 0;
  int joins_ = 0;
  long long keystrokes_ = 0;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--nodes" && value >= 4 && value <= 250) {
      options.nodes = value;
    } else if (flag == "--seconds" && value > 0) {
      options.seconds = value;
    } else if (flag == "--rate" && value > 0) {
      options.rate = value;
    } else {
      std::fprintf(stderr, "soak: bad option %s %s\n", argv[i], argv[i + 1]);
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  std::printf("soak: %d nodes, %d s, %d actions a second\n", options.nodes, options.seconds,
              options.rate);
  std::fflush(stdout);
  Soak soak(options);
  return soak.Run() ? 0 : 1;
}

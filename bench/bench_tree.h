// What the benchmarks share: the user file of a tree with one caller per
// node who was here before (so that no node runs the first visit), the
// node file's word on who is in the chat, and /proc's figures of a door.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

#include "harness/bbs_tree.h"
#include "shared/node_format.h"
#include "shared/session_state.h"
#include "shared/user_format.h"

namespace nbbench {

inline std::string CallerName(int node) {
  return "Caller " + std::to_string(node);
}

inline void StoreReturningCallers(nbtest::BbsTree& tree, int nodes) {
  std::string data;
  std::string index;
  for (int n = 1; n <= nodes; ++n) {
    nb::UserRecord user;
    user.handle = CallerName(n);
    user.realName = CallerName(n);
    user.age = 30;
    user.linesLeft = -1;
    nb::UserIndexRecord entry;
    entry.handle = user.handle;
    entry.realName = user.realName;
    entry.recordNumber = n - 1;
    const auto u = nb::EncodeUserRecord(user);
    const auto e = nb::EncodeUserIndexRecord(entry);
    data.append(u.begin(), u.end());
    index.append(e.begin(), e.end());
  }
  tree.WriteFile("DATA/NTRBUSER.DTA", data);
  tree.WriteFile("DATA/NTRBUSER.IDX", index);
}

// True when nodes 1 to n all have their record in the node file say
// they are in a channel.
inline bool AllInChannel(nbtest::BbsTree& tree, int n) {
  const std::string records = tree.ReadFile("MSGS/NTRBNODE.DTA");
  for (int node = 1; node <= n; ++node) {
    const std::size_t at =
        static_cast<std::size_t>(node - 1) * nb::kNodeRecordSize + nb::node_field::kState;
    if (records.size() <= at || records[at] != static_cast<char>(nb::SessionState::InChannel)) {
      return false;
    }
  }
  return true;
}

// The number after `key` on its line of /proc/PID/<file>; 0 when none.
inline long long ProcNumber(pid_t pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) {
      return std::stoll(line.substr(key.size()));
    }
  }
  return 0;
}

// Time the process has spent on a CPU, in nanoseconds, as the scheduler
// counts it (/proc/PID/schedstat); 0 once it is gone. /proc/PID/stat counts
// in 10 ms steps, coarser than a quiet node's whole minute.
inline long long RunNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

}  // namespace nbbench

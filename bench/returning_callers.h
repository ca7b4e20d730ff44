// The user file of a benchmark tree: one caller per node who was here
// before, so that no node runs the first visit.
#pragma once

#include <string>

#include "harness/bbs_tree.h"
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

}  // namespace nbbench

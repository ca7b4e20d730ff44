// The bridge's look at the tree's stored callers (NTRBUSER.IDX in
// DATAPATH): whether a name is a local caller's handle, so that no remote
// person is shown under it. Read afresh at each question, never written.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace nb {

struct Settings;

class TreeUsers {
 public:
  TreeUsers(Platform& platform, const Settings& settings);

  // Whether a stored caller's handle equals the name, ignoring the letter
  // case of a..z as handles are compared. False while the index is missing
  // or not a file; an entry cut short is nobody's.
  bool HandleStored(std::string_view name);

 private:
  Platform& platform_;
  const std::string path_;
};

}  // namespace nb

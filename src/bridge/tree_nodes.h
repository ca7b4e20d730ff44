// The bridge's look at the tree's callers: who is on which node and in
// which channel, read fresh from the node file as a node reads another's
// record, a ghost (a record whose door died) left out as the doors leave
// it out. The bridge never writes the node file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shared/session_state.h"

namespace nb {

struct Settings;

struct LocalCaller {
  int node = 0;
  std::string handle;  // cleaned
  std::uint16_t channel = 0;
  SessionState state = SessionState::Offline;
  bool hidden = false;
};

class TreeNodes {
 public:
  TreeNodes(Platform& platform, const Settings& settings);
  ~TreeNodes();
  TreeNodes(const TreeNodes&) = delete;
  TreeNodes& operator=(const TreeNodes&) = delete;

  // Every node whose record claims a caller and whose door runs (or cannot
  // be judged from here, as a door of another machine); empty while the
  // node file is missing or cannot be read. A short file gives its whole
  // records.
  std::vector<LocalCaller> Callers();
  // The caller of the lowest node whose handle equals the name, ignoring
  // the letter case of a..z: where a whisper to that handle goes (it is
  // shown only while they are InChannel, in the message's channel).
  std::optional<LocalCaller> Find(std::string_view handle);
  // The callers a channel's members see there: in the channel, not hidden.
  std::vector<LocalCaller> InChannel(std::uint16_t channel);

 private:
  bool Open();
  bool Live(int n, const struct NodeRecord& record);

  Platform& platform_;
  const std::string path_;
  const int node_count_;
  const bool locks_shared_;
  std::unique_ptr<RandomFile> file_;
};

}  // namespace nb

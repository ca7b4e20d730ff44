#include "bridge/tree_nodes.h"

#include <algorithm>

#include "config/settings.h"
#include "platform/dos_error.h"
#include "shared/node_format.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {

TreeNodes::TreeNodes(Platform& platform, const Settings& settings)
    : platform_(platform),
      path_(WithBackslash(settings.msgPath) + "NTRBNODE.DTA"),
      node_count_(std::clamp(settings.nodeRecords, 0, kHighestNodeNumber)),
      locks_shared_(settings.locksShared) {}

TreeNodes::~TreeNodes() = default;

bool TreeNodes::Open() {
  if (file_ != nullptr) {
    return true;
  }
  FileSystem& files = platform_.files();
  return files.IsRegularFile(path_) && files.OpenShared(path_, false, &file_) == dos::kOk;
}

// As a node judges another's record: only a writer that holds its lock,
// seen from this machine, can be told dead by it.
bool TreeNodes::Live(int n, const NodeRecord& record) {
  if (JudgementOf(record, platform_.MachineId(), locks_shared_) != LockJudgement::kByLock) {
    return true;
  }
  bool held = true;
  if (file_->LockedElsewhere(NodeRunnerOffset(n), kNodeRunnerLength, &held) != dos::kOk) {
    return true;  // cannot tell: the claim stands
  }
  return held;
}

std::vector<LocalCaller> TreeNodes::Callers() {
  std::uint64_t size = 0;
  if (!Open() || file_->Size(&size) != dos::kOk) {
    return {};
  }
  const int records =
      static_cast<int>(std::min<std::uint64_t>(size / kNodeRecordSize, node_count_));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(records) * kNodeRecordSize);
  if (records == 0 || file_->ReadAt(0, bytes.data(), bytes.size()) != dos::kOk) {
    return {};
  }
  std::vector<LocalCaller> callers;
  for (int n = 1; n <= records; ++n) {
    const NodeRecord record = DecodeNodeRecord(std::span<const std::uint8_t, kNodeRecordSize>(
        bytes.data() + NodeRecordOffset(n), kNodeRecordSize));
    const std::string handle = CleanText(record.userName);
    if (record.session_state() == SessionState::Offline || handle.empty() || !Live(n, record)) {
      continue;
    }
    callers.push_back(LocalCaller{.node = n,
                                  .handle = handle,
                                  .channel = record.channel,
                                  .state = record.session_state(),
                                  .hidden = record.hidden != 0});
  }
  return callers;
}

std::optional<LocalCaller> TreeNodes::Find(std::string_view handle) {
  const std::string wanted = UpperCase(handle);
  for (LocalCaller& caller : Callers()) {
    if (UpperCase(caller.handle) == wanted) {
      return std::move(caller);
    }
  }
  return std::nullopt;
}

std::vector<LocalCaller> TreeNodes::InChannel(std::uint16_t channel) {
  std::vector<LocalCaller> callers = Callers();
  std::erase_if(callers, [&](const LocalCaller& caller) {
    return caller.state != SessionState::InChannel || caller.channel != channel || caller.hidden;
  });
  return callers;
}

}  // namespace nb

#include "shared/node_file.h"

#include <algorithm>

#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "platform/dos_error.h"
#include "shared/shared_file.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

// Nodes 251..255 would own the channel numbers of the static rooms, and the
// chat-request table holds nodes up to 250.
constexpr int kHighestNodeNumber = 250;
constexpr int kSecondsOfWarning = 300;

}  // namespace

NodeFile::NodeFile(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings,
                   const DropFile& drop)
    : platform_(platform),
      local_(local),
      logs_(logs),
      settings_(settings),
      drop_(drop),
      node_count_(settings.nodeRecords),
      own_node_(drop.node),
      path_(WithBackslash(settings.msgPath) + "NTRBNODE.DTA") {}

bool NodeFile::CheckNodeNumber() {
  if (own_node_ >= 1 && own_node_ <= node_count_ && own_node_ <= kHighestNodeNumber) {
    return true;
  }
  const int highest = std::min(node_count_, kHighestNodeNumber);
  std::string text = "Node " + NumberText(own_node_) + " has no record in " + path_ + ": ";
  if (own_node_ > kHighestNodeNumber && own_node_ <= node_count_) {
    text += "the chat serves nodes 1 to " + NumberText(kHighestNodeNumber) + ".";
  } else if (highest >= 1) {
    text += "nodes 1 to " + NumberText(highest) + " are set up (NODEREC " +
            NumberText(node_count_) + ").";
  } else {
    text += "NODEREC is " + NumberText(node_count_) + ".";
  }
  local_.WriteReport(text);
  logs_.LogError(text);
  return false;
}

void NodeFile::Open(ShutdownChain& chain) {
  // Checked before anything is registered or written: writing record n - 1
  // of a node without a record would corrupt the file or another node.
  if (!CheckNodeNumber()) {
    StopNormally();
  }
  chain.Register(ShutdownHandler{
      .unit = "node file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = [this](const PendingError& error) { Release(error); },
      .after_report = nullptr,
  });
  own_ = NodeRecord{};
  file_.reset();
  const NodeBytes blank{};
  file_ = OpenFixedSizeFile(
      platform_, local_, logs_,
      FixedSizeFile{
          .path = path_,
          .size = static_cast<std::uint64_t>(node_count_) * kNodeRecordSize,
          .corrupt_text = "Corrupted Node Data File Detected...Attempt #",
          .log = CorruptionLog::kActivity,
          .fill =
              [&](RandomFile& file) {
                WriteRepeated(
                    file, 0,
                    std::string_view(reinterpret_cast<const char*>(blank.data()), blank.size()),
                    static_cast<std::uint64_t>(node_count_));
              },
      });
  FillStartingRecord();
  WriteOwn();
  OpenNodeInfo();
}

void NodeFile::FillStartingRecord() {
  const TimeStamp now = StampNow(platform_.clock().Now());
  own_.userName = CutText(drop_.callerName, kNodeNameChars);
  own_.realName = own_.userName;
  own_.isSysop = settings_.isSysop ? 1 : 0;
  own_.gender = 0;
  own_.preference = 0;
  own_.age = drop_.age;
  own_.security = drop_.security;
  own_.set_session_state(SessionState::InChannel);
  own_.channel = 0;
  own_.enteredAt = now;
  own_.warnAt = AddToStamp(now, 0, drop_.timeLeft - kSecondsOfWarning);
  own_.endsAt = AddToStamp(now, 0, drop_.timeLeft);
  own_.title.clear();
  own_.channelFlags = kChannelLocked;
}

void NodeFile::OpenNodeInfo() {
  FileSystem& files = platform_.files();
  std::string path = WithBackslash(drop_.Line(door_sys::kMainDirectory)) + "NODEINFO.DAT";
  if (!files.IsPresent(path)) {
    path = WithBackslash(drop_.Line(door_sys::kGeneralDirectory)) + "NODEINFO.DAT";
  }
  if (!files.IsPresent(path)) {
    logs_.LogActivity("File Not Found: " + path);
    return;
  }
  local_.WriteLine("Opening " + path);
  CheckIo(files.OpenShared(path, false, &node_info_));
  // The file is the BBS's, in a layout of its choosing: one that stops
  // short of this node's record is left alone rather than failing the
  // start-up (which would leave this node's record behind as a ghost).
  if (!NodeInfoHolds(own_node_)) {
    logs_.LogActivity(path + " holds no record for node " + NumberText(own_node_) +
                      ": left untouched.");
    node_info_.reset();
    return;
  }
  NodeInfoRecord info;
  ReadNodeInfo(own_node_, &info);
  info.set_door_status(kNodeInfoInDoor);
  info.set_activity(kNodeInfoInChat);
  WriteNodeInfo(own_node_, info);
}

std::uint64_t NodeFile::RecordOffset(int n) const {
  return static_cast<std::uint64_t>(n - 1) * kNodeRecordSize;
}

void NodeFile::NoteLookup(int n, const NodeRecord& record) {
  lookup_node_ = n;
  lookup_gender_ = record.gender;
}

void NodeFile::ReadNode(int n, NodeRecord* record) {
  if (!is_open()) {
    *record = NodeRecord{};
    return;
  }
  if (n == 0) {
    n = 1;
  }
  NodeBytes bytes;
  CheckIo(file_->ReadAt(RecordOffset(n), bytes.data(), bytes.size()));
  *record = DecodeNodeRecord(bytes);
  NoteLookup(n, *record);
}

void NodeFile::WriteNode(int n, const NodeRecord& record) {
  if (!is_open()) {
    return;
  }
  if (n == 0) {
    n = 1;
  }
  const NodeBytes bytes = EncodeNodeRecord(record);
  CheckIo(file_->WriteAt(RecordOffset(n), bytes.data(), bytes.size()));
  NoteLookup(n, record);
}

bool NodeFile::NodeActive(int n) {
  if (n < 1 || n > node_count_) {
    return false;
  }
  NodeRecord record;
  ReadNode(n, &record);
  return record.state != 0;
}

int NodeFile::FindNodeByName(std::string_view name) {
  const std::string wanted = UpperCase(name);
  for (int n = 1; n <= node_count_; ++n) {
    NodeRecord record;
    ReadNode(n, &record);
    if (is_open() && UpperCase(record.userName) == wanted) {
      return n;
    }
  }
  return 0;
}

std::string NodeFile::NodeUserName(int n) {
  NodeRecord record;
  ReadNode(n, &record);
  return record.userName;
}

bool NodeFile::NodeInfoHolds(int n) {
  std::uint64_t size = 0;
  CheckIo(node_info_->Size(&size));
  return n >= 0 && static_cast<std::uint64_t>(n + 1) * kNodeInfoRecordSize <= size;
}

void NodeFile::ReadNodeInfo(int n, NodeInfoRecord* record) {
  *record = NodeInfoRecord{};
  if (node_info_ == nullptr || !NodeInfoHolds(n)) {
    return;
  }
  CheckIo(node_info_->ReadAt(static_cast<std::uint64_t>(n) * kNodeInfoRecordSize,
                             record->bytes.data(), record->bytes.size()));
}

void NodeFile::WriteNodeInfo(int n, const NodeInfoRecord& record) {
  if (node_info_ == nullptr || !NodeInfoHolds(n)) {
    return;
  }
  CheckIo(node_info_->WriteAt(static_cast<std::uint64_t>(n) * kNodeInfoRecordSize,
                              record.bytes.data(), record.bytes.size()));
}

bool NodeFile::MarkNodePaged(int n) {
  if (n < 1 || n > node_count_ || node_info_ == nullptr) {
    return false;
  }
  NodeInfoRecord info;
  ReadNodeInfo(n, &info);
  if (info.bbs_status() != kNodeInfoPageable || info.activity() != 0) {
    return false;
  }
  info.set_door_status(kNodeInfoPaged);
  info.set_paged_by(static_cast<std::uint16_t>(own_node_));
  info.set_page_flags(info.page_flags() & ~std::uint32_t{1});
  WriteNodeInfo(n, info);
  return true;
}

void NodeFile::HideNode() {
  own_.hidden = 1;
  WriteOwn();
  NodeInfoRecord info;
  ReadNodeInfo(own_node_, &info);
  info.set_door_status(kNodeInfoHidden);
  info.set_activity(kNodeInfoHidden);
  WriteNodeInfo(own_node_, info);
}

void NodeFile::Release(const PendingError& error) {
  if (!is_open()) {
    logs_.LogActivity("Disk Error Detected: NodeData will NOT be wiped!");
    return;
  }
  // After a disk error the disk itself is suspect: the record is left as
  // it is rather than risk writing over the wrong place.
  if (!dos::IsDiskErrorCode(error.code)) {
    const NodeBytes blank{};
    CheckIo(file_->WriteAt(RecordOffset(own_node_), blank.data(), blank.size()));
  }
  file_.reset();
  node_info_.reset();
}

}  // namespace nb

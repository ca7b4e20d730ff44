#include "shared/stream_file.h"

#include <algorithm>
#include <array>

#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "shared/shared_file.h"
#include "shared/stream_format.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {

std::uint16_t StreamRing::Successor(std::uint16_t position) const {
  // With 253 positions, 252 gives 253 and 253 gives 1. Position 0, the initial read position,
  // gives 1.
  return position + 1 > positions() ? 1 : static_cast<std::uint16_t>(position + 1);
}

bool StreamRing::HasData(std::uint16_t write_pos, std::uint16_t read_pos) const {
  if (write_pos == read_pos + 1) {
    return false;
  }
  // read_pos is the last position consumed, write_pos the next to fill. After a wrap, 1 against
  // 253 also means empty, which the test above misses because 253 + 1 is 254.
  return !(write_pos == 1 && read_pos == positions());
}

StreamFile::StreamFile(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings)
    : platform_(platform),
      local_(local),
      logs_(logs),
      node_count_(settings.nodeRecords),
      ring_{settings.streamLength},
      path_(WithBackslash(settings.msgPath) + "NTRBSTRM.DTA") {}

bool StreamFile::CheckSettings() {
  const std::int64_t size = std::int64_t{node_count_} * ring_.length;
  if (ring_.length >= kMinStreamLength && size < kStreamFileLimit) {
    return true;
  }
  // The file's host path is looked up only for the report.
  const std::string shown = platform_.files().HostPath(path_);
  std::string text;
  if (ring_.length < kMinStreamLength) {
    text = "STRMLEN " + NumberText(ring_.length) + " is too small for " + shown +
           ": each node's ring needs at least " + NumberText(kMinStreamLength) + " bytes.";
  } else if (size >= kStreamFileLimit) {
    text = "NODEREC " + NumberText(node_count_) + " x STRMLEN " + NumberText(ring_.length) + " = " +
           std::to_string(size) + " bytes is too large for " + shown +
           ": it must stay below 65536.";
  }
  local_.WriteReport(text);
  logs_.LogError(text);
  return false;
}

void StreamFile::Open(ShutdownChain& chain) {
  if (!CheckSettings()) {
    StopNormally();
  }
  // Registered before the file is opened, so a stop during opening also reaches Close. Refused
  // settings register nothing.
  chain.Register(ShutdownHandler{
      .unit = "stream file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = nullptr,
      .after_report = [this] { Close(); },
  });
  file_.reset();
  // Sized only now that the settings are known to be sane: a NODEREC of
  // billions must be refused, not allocated.
  read_pos_.assign(static_cast<std::size_t>(node_count_) + 1, 0);
  const std::vector<std::uint8_t> slot = EncodeNewStreamSlot(ring_.length);
  file_ = OpenFixedSizeFile(
      platform_, local_, logs_,
      FixedSizeFile{
          .path = path_,
          .size = static_cast<std::uint64_t>(node_count_) * ring_.length,
          .corrupt_text = "Corrupted Stream File Detected...Attempt #",
          .log = CorruptionLog::kActivity,
          .fill =
              [&](RandomFile& file) {
                WriteRepeated(
                    file, 0,
                    std::string_view(reinterpret_cast<const char*>(slot.data()), slot.size()),
                    static_cast<std::uint64_t>(node_count_));
              },
      });
}

std::uint64_t StreamFile::SlotStart(int n) const {
  // Nodes count from 1: with 256-byte slots, node 3 starts at byte 512.
  return static_cast<std::uint64_t>(n - 1) * ring_.length;
}

std::uint16_t StreamFile::ReadWritePos(int n) {
  std::array<std::uint8_t, stream_field::kWritePosWidth> bytes;
  CheckIo(file_->ReadAt(SlotStart(n) + stream_field::kWritePos, bytes.data(), bytes.size()));
  return DecodeWritePos(bytes);
}

void StreamFile::StreamPut(int n, std::uint8_t byte) {
  if (!InRange(n) || !is_open()) {
    return;
  }
  std::uint16_t write_pos = ReadWritePos(n);
  // A damaged position must not send the byte into another node's ring.
  if (write_pos < 1 || write_pos > ring_.positions()) {
    write_pos = 1;
  }
  // The byte goes in before the position moves. In the other order, a reader polling between the
  // two writes would take a stale byte as new.
  CheckIo(file_->WriteAt(SlotStart(n) + RingOffset(write_pos), &byte, 1));
  std::array<std::uint8_t, stream_field::kWritePosWidth> bytes;
  EncodeWritePos(ring_.Successor(write_pos), bytes);
  CheckIo(file_->WriteAt(SlotStart(n) + stream_field::kWritePos, bytes.data(), bytes.size()));
}

bool StreamFile::StreamHasData(int n) {
  if (!InRange(n) || !is_open()) {
    return false;
  }
  return ring_.HasData(ReadWritePos(n), read_pos_[n]);
}

std::uint8_t StreamFile::StreamGet(int n) {
  // A stored byte can itself be 0, so callers need StreamHasData to tell it from an empty ring.
  if (!StreamHasData(n)) {
    return 0;
  }
  const std::uint16_t position = ring_.Successor(read_pos_[n]);
  std::uint8_t byte = 0;
  CheckIo(file_->ReadAt(SlotStart(n) + RingOffset(position), &byte, 1));
  read_pos_[n] = position;
  return byte;
}

void StreamFile::StreamCatchUp(int n) {
  if (!InRange(n)) {
    return;
  }
  if (!is_open()) {
    read_pos_[n] = 0;
    return;
  }
  // A writePos of 1 gives 0, not the last position. HasData treats both as caught up, and both
  // have 1 as successor.
  read_pos_[n] = static_cast<std::uint16_t>(ReadWritePos(n) - 1);
}

}  // namespace nb

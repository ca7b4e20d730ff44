#include "shared/shared_file.h"

#include <algorithm>

#include "log/local_writer.h"
#include "log/logs.h"
#include "log/stop.h"
#include "platform/dos_error.h"
#include "util/text.h"

namespace nb {
namespace {

// The file is written whole under a name of its own and only then put in
// place, so that a creation that fails part-way (a full disk) leaves no
// file of the wrong size that every later node would refuse. When two nodes
// create at once, the first one's file stays and the second one's goes.
// True when this node's file is the one in place.
bool CreateFile(Platform& platform, LocalWriter& local, Logs& logs, const FixedSizeFile& layout) {
  const std::string text = "CREATING " + platform.files().HostPath(layout.path);
  local.WriteLine(text);
  logs.LogActivity(text);
  FileSystem& files = platform.files();
  std::string temp_name;
  std::unique_ptr<RandomFile> file;
  CheckIo(files.CreateTemporary(layout.path, FileMode::kShared, &temp_name, &file));
  try {
    layout.fill(*file);
  } catch (const StopProgram&) {
    file.reset();
    (void)files.Remove(temp_name);
    throw;
  }
  file.reset();
  const int code = files.PublishTemporary(temp_name, layout.path);
  if (code == dos::kFileExists) {
    return false;
  }
  CheckIo(code);
  return true;
}

void ReportWrongSize(LocalWriter& local, Logs& logs, const FixedSizeFile& layout, int attempt) {
  const std::string text = layout.corrupt_text + NumberText(attempt);
  local.WriteReport(text);
  if (layout.log == CorruptionLog::kError) {
    logs.LogError(text);
  } else {
    logs.LogActivity(text);
  }
}

}  // namespace

std::unique_ptr<RandomFile> OpenFixedSizeFile(Platform& platform, LocalWriter& local, Logs& logs,
                                              const FixedSizeFile& layout, bool* created) {
  FileSystem& files = platform.files();
  const FileSystem::Presence file = files.Look(layout.path);
  // After the look, which the sweep then needs not make again.
  files.RemoveAbandonedTemporaries(layout.path);
  bool made = false;
  if (file.present) {
    local.WriteLine("Opening " + file.host_path);
  } else {
    made = CreateFile(platform, local, logs, layout);
  }
  if (created != nullptr) {
    *created = made;
  }
  int failed_checks = 0;
  while (true) {
    std::unique_ptr<RandomFile> file;
    logs.CheckOpened(files.OpenShared(layout.path, false, &file), layout.path);
    std::uint64_t size = 0;
    CheckIo(file->Size(&size));
    if (size == layout.size) {
      return file;
    }
    // Another node may be creating or the sysop restoring the file: wait
    // for the size to come right, but never repair it here.
    ++failed_checks;
    ReportWrongSize(local, logs, layout, failed_checks);
    file.reset();
    platform.clock().PauseMs(kSizeRetryPauseMs);
    if (failed_checks >= kSizeAttempts) {
      StopWithError(kWrongSizeStopCode);
    }
  }
}

void WriteRepeated(RandomFile& file, std::uint64_t offset, std::string_view unit,
                   std::uint64_t count) {
  constexpr std::size_t kChunkBytes = 64 * 1024;
  const std::uint64_t units_per_chunk = std::max<std::uint64_t>(1, kChunkBytes / unit.size());
  std::string chunk;
  for (std::uint64_t i = 0; i < std::min(units_per_chunk, count); ++i) {
    chunk.append(unit);
  }
  while (count > 0) {
    const std::uint64_t units = std::min(units_per_chunk, count);
    CheckIo(file.WriteAt(offset, chunk.data(), units * unit.size()));
    offset += units * unit.size();
    count -= units;
  }
}

}  // namespace nb

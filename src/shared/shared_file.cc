#include "shared/shared_file.h"

#include <algorithm>

#include "log/logs.h"
#include "log/stop.h"
#include "term/local_writer.h"
#include "util/text.h"

namespace nb {
namespace {

// Creation holds this lock (the message ring's append range) so that two
// nodes finding the file missing at the same moment do not both fill it:
// the second finds it no longer empty and leaves it alone.
constexpr std::uint64_t kCreateLockOffset = 0;
constexpr std::uint64_t kCreateLockLength = 256;

void CreateFile(Platform& platform, LocalWriter& local, Logs& logs, const FixedSizeFile& layout) {
  const std::string text = "CREATING " + layout.path;
  local.WriteLine(text);
  logs.LogActivity(text);
  std::unique_ptr<RandomFile> file;
  CheckIo(platform.files().OpenShared(layout.path, true, &file));
  CheckIo(file->Lock(kCreateLockOffset, kCreateLockLength));
  std::uint64_t size = 0;
  CheckIo(file->Size(&size));
  if (size == 0) {
    layout.fill(*file);
  }
  CheckIo(file->Unlock(kCreateLockOffset, kCreateLockLength));
}

void ReportWrongSize(LocalWriter& local, Logs& logs, const FixedSizeFile& layout, int attempt) {
  const std::string text = layout.corrupt_text + NumberText(attempt);
  local.WriteLine(text);
  if (layout.log == CorruptionLog::kError) {
    logs.LogError(text);
  } else {
    logs.LogActivity(text);
  }
}

}  // namespace

std::unique_ptr<RandomFile> OpenFixedSizeFile(Platform& platform, LocalWriter& local, Logs& logs,
                                              const FixedSizeFile& layout) {
  FileSystem& files = platform.files();
  if (files.IsPresent(layout.path)) {
    local.WriteLine("Opening " + layout.path);
  } else {
    CreateFile(platform, local, logs, layout);
  }
  int failed_checks = 0;
  while (true) {
    std::unique_ptr<RandomFile> file;
    CheckIo(files.OpenShared(layout.path, false, &file));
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

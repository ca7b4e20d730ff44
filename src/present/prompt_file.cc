#include "present/prompt_file.h"

#include <algorithm>

#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "present/prompt_source.h"

namespace nb {
namespace {

// What reading a file that was never opened gives.
constexpr int kFileNotOpen = 103;

// The source of the shipped prompt file.
constexpr std::string_view kShippedPromptSource =
#include "present/shipped_prompts.inc"
    ;

}  // namespace

// Prompt n of the shipped file, for a file that ends before it; empty for
// a number the shipped file does not fill. The source is compiled at the
// first such read and kept: only a node with an older file pays for it.
std::string PromptFile::ShippedPrompt(std::uint16_t n) {
  if (shipped_.empty()) {
    PromptSourceError error;
    if (!CompilePromptSource(kShippedPromptSource, &shipped_, &error)) {
      shipped_.clear();
    }
  }
  if ((std::size_t{n} + 1) * kPromptRecordSize > shipped_.size()) {
    return "";
  }
  PromptRecord record;
  std::copy_n(shipped_.begin() + static_cast<std::ptrdiff_t>(std::size_t{n} * kPromptRecordSize),
              record.size(), record.begin());
  return DecodePromptRecord(record);
}

PromptFile::PromptFile(Platform& platform, LocalWriter& local)
    : platform_(platform), local_(local) {}

PromptFile::~PromptFile() = default;

void PromptFile::Open(ShutdownChain& chain, Logs& logs, const std::string& dataPath) {
  chain.Register(ShutdownHandler{
      .unit = "prompt file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = nullptr,
      .after_report = nullptr,
  });
  path_ = dataPath + std::string(kPromptFileName);
  // A FIFO or a device in its place would hang the start-up.
  if (!platform_.files().IsRegularFile(path_)) {
    logs.LogError(path_ + " not found!");
    StopNormally();
  }
  logs.CheckOpened(platform_.files().OpenShared(path_, false, &file_), path_);
  if (!CheckSize(logs)) {
    file_.reset();
    StopNormally();
  }
}

bool PromptFile::CheckSize(Logs& logs) {
  std::uint64_t size = 0;
  CheckIo(file_->Size(&size));
  const std::uint64_t records = size / kPromptRecordSize;
  std::string text;
  if (size % kPromptRecordSize != 0) {
    text = path_ + " is damaged: " + std::to_string(size) + " bytes are not a whole number of " +
           std::to_string(kPromptRecordSize) + "-byte prompts.";
  } else if (records < kPromptRecordsNeeded) {
    text = path_ + " holds " + std::to_string(records) + " prompts; " +
           std::to_string(kPromptRecordsNeeded) + " are needed.";
  } else {
    records_ = records;
    return true;
  }
  local_.WriteReport(text);
  logs.LogError(text);
  return false;
}

std::string NameColour(PromptFile& prompts, int gender) {
  constexpr std::uint16_t kNameColour = 182;
  constexpr std::uint16_t kWomansNameColour = 183;
  constexpr int kFemale = 2;
  return prompts.GetPrompt(gender == kFemale ? kWomansNameColour : kNameColour);
}

std::string PromptFile::GetPrompt(std::uint16_t n) {
  if (file_ == nullptr) {
    StopWithError(kFileNotOpen);
  }
  if (n >= records_ && n >= kFirstNewerPrompt) {
    return ShippedPrompt(n);
  }
  return RecordText(n);
}

// The count is taken before the read: a close during it counts for the
// next use.
const std::string& PromptFile::RecordText(std::uint16_t n) {
  if (const std::uint64_t closes = platform_.WriterClosesOf(path_); closes != closes_) {
    closes_ = closes;
    read_.clear();
  }
  if (n < read_.size() && read_[n].has_value()) {
    return *read_[n];
  }
  PromptRecord record;
  CheckIo(file_->ReadAt(std::uint64_t{n} * kPromptRecordSize, record.data(), record.size()));
  if (n >= read_.size()) {
    read_.resize(std::size_t{n} + 1);
  }
  return read_[n].emplace(DecodePromptRecord(record));
}

}  // namespace nb

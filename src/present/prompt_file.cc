#include "present/prompt_file.h"

#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/platform.h"

namespace nb {
namespace {

// What reading a file that was never opened gives.
constexpr int kFileNotOpen = 103;

}  // namespace

PromptFile::PromptFile(Platform& platform) : platform_(platform) {}

PromptFile::~PromptFile() = default;

void PromptFile::Open(ShutdownChain& chain, Logs& logs, const std::string& dataPath) {
  chain.Register(ShutdownHandler{
      .unit = "prompt file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = nullptr,
      .after_report = nullptr,
  });
  path_ = dataPath + std::string(kPromptFileName);
  if (!platform_.files().IsPresent(path_)) {
    logs.LogError(path_ + " not found!");
    StopNormally();
  }
  CheckIo(platform_.files().OpenShared(path_, false, &file_));
}

std::string PromptFile::GetPrompt(std::uint16_t n) {
  if (file_ == nullptr) {
    StopWithError(kFileNotOpen);
  }
  PromptRecord record;
  CheckIo(file_->ReadAt(std::uint64_t{n} * kPromptRecordSize, record.data(), record.size()));
  return DecodePromptRecord(record);
}

}  // namespace nb

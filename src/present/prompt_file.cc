#include "present/prompt_file.h"

#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/platform.h"

namespace nb {
namespace {

// What reading a file that was never opened gives.
constexpr int kFileNotOpen = 103;

}  // namespace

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
  CheckIo(platform_.files().OpenShared(path_, false, &file_));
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
  PromptRecord record;
  CheckIo(file_->ReadAt(std::uint64_t{n} * kPromptRecordSize, record.data(), record.size()));
  return DecodePromptRecord(record);
}

}  // namespace nb

// Prompt files for tests, encoded as the door reads them.
#pragma once

#include <map>
#include <string>

#include "present/prompt_format.h"

namespace nb::test {

// Prompt number to its text.
using PromptTexts = std::map<int, std::string>;

// A prompt file of `records` records, each empty but those in `texts`.
inline std::string PromptFileBytes(const PromptTexts& texts, int records = kPromptRecordsNeeded) {
  std::string bytes;
  for (int n = 0; n < records; ++n) {
    const auto text = texts.find(n);
    const PromptRecord record = EncodePromptRecord(text == texts.end() ? "" : text->second);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

}  // namespace nb::test

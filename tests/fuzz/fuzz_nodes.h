// Nodes of a chat on the fake host for the fuzz targets that need the
// node file: this node and three others with names, genders and states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "present/prompt_file.h"
#include "present/prompt_testing.h"
#include "shared/shared_testing.h"

namespace nb::fuzz {

class ChatNodes {
 public:
  ChatNodes() {
    for (const char* directory : {"/msg", "/data", "/bbs/main", "/bbs/gen"}) {
      host_.files().AddDirectory(directory);
    }
    const char* names[] = {"Bob", "Anna", "Anna Marie", "Carl"};
    for (int n = 1; n <= 4; ++n) {
      nodes_.push_back(std::make_unique<test::TestNode>(host_, test::TestSettings(),
                                                        test::TestDropFile(n, names[n - 1])));
      test::TestNode& node = *nodes_.back();
      node.Start();
      node.files.nodes().own().userName = names[n - 1];
      node.files.nodes().own().gender = static_cast<std::uint8_t>(n % 3);
      node.files.nodes().WriteOwn();
    }
    host_.files().SetFile(
        "/data/NTRBPRO.DAT",
        test::PromptFileBytes({{180, "]"}, {181, "["}, {182, "{m}"}, {183, "{f}"}}));
    prompt_file_ = std::make_unique<PromptFile>(host_, me().local);
    prompt_file_->Open(me().chain, me().logs, "/data/");
  }

  // Overwrites node n's record (1 to 4) with raw bytes, as a damaged file
  // or a faulty node might.
  void SetRawRecord(int n, std::string_view bytes) {
    std::string file = host_.files().FileBytes(test::kNodePath);
    const std::size_t at = static_cast<std::size_t>(n - 1) * kNodeRecordSize;
    for (std::size_t i = 0; i < kNodeRecordSize && i < bytes.size(); ++i) {
      file[at + i] = bytes[i];
    }
    host_.files().SetFile(test::kNodePath, file);
  }

  FakePlatform& host() { return host_; }
  test::TestNode& me() { return *nodes_.front(); }
  PromptFile& prompts() { return *prompt_file_; }

 private:
  FakePlatform host_;
  std::vector<std::unique_ptr<test::TestNode>> nodes_;
  std::unique_ptr<PromptFile> prompt_file_;
};

}  // namespace nb::fuzz

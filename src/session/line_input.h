// The caller's line as it is being typed: the text so far and whether the
// input prompt must be shown again before it.
#pragma once

#include <string>

namespace nb {

class Session;

class LineInput {
 public:
  explicit LineInput(Session& session) : session_(session) {}

  // The input prompt (104) and whatever the caller had typed so far.
  void RestoreInput();

  const std::string& input_line() const { return input_line_; }
  bool prompt_pending() const { return prompt_pending_; }

 private:
  Session& session_;
  std::string input_line_;
  bool prompt_pending_ = true;
};

}  // namespace nb

#include "irc/line_splitter.h"

#include "irc/message.h"

namespace nb::irc {

namespace {

// The most a line may hold without its CR LF.
constexpr std::size_t kMaxContent = kMaxLineBytes - 2;

}  // namespace

std::vector<std::string> LineSplitter::Receive(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char ch : bytes) {
    const bool lf_after_cr = ch == '\n' && after_cr_;
    after_cr_ = ch == '\r';
    if (lf_after_cr) {
      continue;  // the second half of CR LF; the CR ended the line
    }
    if (ch == '\r' || ch == '\n') {
      EndLine(&lines);
    } else {
      Append(ch);
    }
  }
  return lines;
}

void LineSplitter::Reset() {
  partial_.clear();
  overlong_ = false;
  after_cr_ = false;
}

void LineSplitter::EndLine(std::vector<std::string>* lines) {
  if (overlong_) {
    ++dropped_;
  } else if (!partial_.empty()) {
    lines->push_back(std::move(partial_));
  }
  partial_.clear();
  overlong_ = false;
}

void LineSplitter::Append(char ch) {
  if (overlong_) {
    return;
  }
  if (partial_.size() == kMaxContent) {
    overlong_ = true;
    partial_.clear();
    return;
  }
  partial_.push_back(ch);
}

}  // namespace nb::irc

#include "present/split_screen.h"

#include "term/terminal.h"

namespace nb {
namespace {

constexpr int kOwnWindow = 1;
constexpr std::size_t kLineChars = 255;

}  // namespace

void SplitScreen::SplitScreenReset() {
  own_line_.clear();
  terminal_.SendLine("");
}

void SplitScreen::WindowPutChar(int window, char ch) {
  if (window == kOwnWindow && own_line_.size() < kLineChars) {
    own_line_ += ch;
    terminal_.SendText(std::string(1, ch));
  }
}

void SplitScreen::WindowBackspace(int window) {
  if (window == kOwnWindow && !own_line_.empty()) {
    own_line_.pop_back();
    terminal_.SendText(kEraseChar);
  }
}

void SplitScreen::WindowNewLine(int window) {
  if (window == kOwnWindow) {
    own_line_.clear();
    terminal_.SendLine("");
  }
}

const std::string& SplitScreen::CurrentLine(int window) const {
  return window == kOwnWindow ? own_line_ : none_;
}

}  // namespace nb

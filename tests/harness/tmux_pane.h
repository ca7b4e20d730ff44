// A program in a tmux pane of a server of the test's own: a real terminal
// of a chosen size, read back as tmux shows it, row by row.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness/host_tools.h"

namespace nbtest {

class TmuxPane {
 public:
  static constexpr const char* kTmux = "/usr/bin/tmux";

  explicit TmuxPane(const std::string& name)
      : tmux_(std::string(kTmux) + " -L natterby-" + name + "-" + std::to_string(getpid()) +
              " -f /dev/null ") {}
  ~TmuxPane() { Close(); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Runs a shell command in an 80-column pane of `rows`; the pane stays
  // after it, showing "NAME ended with STATUS".
  ::testing::AssertionResult Start(const std::string& command, const std::string& name,
                                   int rows = 25) {
    if (access(kTmux, X_OK) != 0) {
      return ::testing::AssertionFailure() << "scripts/setup.sh installs tmux";
    }
    const CommandResult started =
        RunCommand(tmux_ + "new-session -d -x 80 -y " + std::to_string(rows) + " '" + command +
                   "; echo " + name + " ended with $?; sleep 600'");
    if (started.status != 0) {
      return ::testing::AssertionFailure() << "tmux did not start: " << started.output;
    }
    return ::testing::AssertionSuccess();
  }
  // Ends the server and what runs in it.
  void Close() { (void)RunCommand(tmux_ + "kill-server"); }

  // The rows shown, each ended by '\n', trailing blanks left out.
  std::string Text() const { return RunCommand(tmux_ + "capture-pane -p").output; }
  // Row `row` (from 1), empty past the last.
  std::string Row(int row) const {
    const std::string text = Text();
    std::size_t start = 0;
    for (int n = 1; n < row && start != std::string::npos; ++n) {
      start = text.find('\n', start);
      start = start == std::string::npos ? start : start + 1;
    }
    return start == std::string::npos ? std::string()
                                      : text.substr(start, text.find('\n', start) - start);
  }
  // Keys as tmux send-keys takes them ("Enter", "C-]", "'some text'").
  ::testing::AssertionResult Keys(const std::string& keys) const {
    if (RunCommand(tmux_ + "send-keys " + keys).status != 0) {
      return ::testing::AssertionFailure() << "tmux did not send " << keys;
    }
    return ::testing::AssertionSuccess();
  }

  // Whether each line of `text` stands whole on a row, as a line that
  // wrapped does not; the first that does not, in the message.
  ::testing::AssertionResult HasEveryLineOf(const std::string& text) const {
    const std::string pane = "\n" + Text();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      if (pane.find("\n" + line + "\n") == std::string::npos) {
        return ::testing::AssertionFailure() << "no row of the pane is \"" << line << "\"\n"
                                             << pane;
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::string tmux_;
};

}  // namespace nbtest

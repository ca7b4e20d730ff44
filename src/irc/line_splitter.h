// Received bytes cut into whole lines. A line ends at CR LF, and at a lone
// CR or LF too, as many clients and some servers end them. Empty lines are
// skipped. A line longer than kMaxLineBytes (its end included) is dropped
// whole and counted, so that a hostile peer can neither grow the buffer
// nor have a cut-off remainder read as a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nb::irc {

class LineSplitter {
 public:
  // The whole lines completed by these bytes, without their ends, in order.
  std::vector<std::string> Receive(std::string_view bytes);
  // Forgets a half-received line (after the link dropped).
  void Reset();
  // How many over-long lines were dropped so far.
  std::size_t dropped() const { return dropped_; }

 private:
  void EndLine(std::vector<std::string>* lines);
  void Append(char ch);

  std::string partial_;
  bool overlong_ = false;
  bool after_cr_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace nb::irc

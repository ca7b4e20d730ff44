#include "irc/line_splitter.h"

#include <gtest/gtest.h>

namespace nb::irc {
namespace {

using Lines = std::vector<std::string>;

TEST(LineSplitterTest, LineEnds) {
  struct Case {
    std::vector<std::string> pieces;
    Lines lines;
  } cases[] = {
      {{"PING :a\r\n"}, {"PING :a"}},
      {{"one\r\ntwo\r\n"}, {"one", "two"}},
      {{"lf\ncr\rboth\r\n"}, {"lf", "cr", "both"}},
      {{"half"}, {}},
      {{"ha", "lf\r", "\nnext\r\n"}, {"half", "next"}},  // CR LF split between reads
      {{"a\r\n\r\n\n\rb\n"}, {"a", "b"}},                // empty lines skipped
      {{"a\r\r\nb\n"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    LineSplitter splitter;
    Lines lines;
    for (const std::string& piece : c.pieces) {
      for (std::string& line : splitter.Receive(piece)) {
        lines.push_back(std::move(line));
      }
    }
    EXPECT_EQ(lines, c.lines) << c.pieces[0];
  }
}

TEST(LineSplitterTest, OverlongLinesAreDroppedWhole) {
  struct Case {
    std::size_t length;  // without the line end
    bool kept;
  } cases[] = {{510, true}, {511, false}, {512, false}, {100000, false}};
  for (const Case& c : cases) {
    LineSplitter splitter;
    // Fed a byte at a time and then all at once: the same either way.
    const std::string bytes = "before\r\n" + std::string(c.length, 'x') + "\r\nafter\r\n";
    Lines lines;
    for (char ch : bytes) {
      for (std::string& line : splitter.Receive(std::string_view(&ch, 1))) {
        lines.push_back(std::move(line));
      }
    }
    const Lines expected =
        c.kept ? Lines{"before", std::string(c.length, 'x'), "after"} : Lines{"before", "after"};
    EXPECT_EQ(lines, expected) << c.length;
    EXPECT_EQ(splitter.dropped(), c.kept ? 0u : 1u);
    LineSplitter whole;
    EXPECT_EQ(whole.Receive(bytes), expected) << c.length;
  }
}

TEST(LineSplitterTest, ResetForgetsHalfALine) {
  LineSplitter splitter;
  EXPECT_TRUE(splitter.Receive("PRIVMSG #a :cut o").empty());
  splitter.Reset();
  EXPECT_EQ(splitter.Receive("PING :x\r\n"), Lines{"PING :x"});
}

}  // namespace
}  // namespace nb::irc

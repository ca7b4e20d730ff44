/*
 * Checks SplitTextLines against a table of line endings and odd bytes, and once on a very long
 * line.
 */
#include "platform/text_lines.h"

#include <gtest/gtest.h>

namespace nb {
namespace {

using Lines = std::vector<std::string>;

// The case with the NUL passes its length, 11, because a plain literal would end at the NUL. The
// Ctrl-Z inside a line has to survive, since just one in last place is the mark.
TEST(SplitTextLinesTest, LineEnds) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},  // last line without an end
      {"mixed\nends\r\n", {"mixed", "ends"}},
      {"\n\r\n", {"", ""}},
      {"cr\rinside\n", {"cr\rinside"}},
      {"last\r", {"last"}},
      {"dos\r\n\x1a", {"dos"}},  // the DOS end-of-file mark
      {"a\x1a"
       "b\n",
       {"a\x1a"
        "b"}},
      {std::string("nul\0byte\n\xff\xfe", 11), {std::string("nul\0byte", 8), "\xff\xfe"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << c.bytes;
  }
}

TEST(SplitTextLinesTest, HugeLineStaysWhole) {
  std::string bytes(100000, 'x');
  bytes += "\r\nend";
  Lines lines = SplitTextLines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 100000u);
  EXPECT_EQ(lines[1], "end");
}

}  // namespace
}  // namespace nb

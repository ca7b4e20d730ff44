// Splitting a text file's bytes into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nb {

// Lines end in CR LF or LF; a last line without an end still counts, and a
// CR just before the end of the file is dropped with it. A single Ctrl-Z
// (26) as the very last byte is the end-of-file mark DOS editors leave and
// is not a line. Every other byte, NUL and bytes above 127 included, stays
// in its line as it is.
std::vector<std::string> SplitTextLines(std::string_view bytes);
// The same lines as views into `bytes`, for a reader that copies only
// what it keeps.
std::vector<std::string_view> TextLineViews(std::string_view bytes);

}  // namespace nb

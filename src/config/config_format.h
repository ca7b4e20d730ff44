// NATTERBY.CFG's fixed columns, 1-based as a sysop counts them: the keyword
// in columns 1 to 8, column 9 unread, the value in columns 10 to 39. The
// reader, natterby-sysop's writer and the test harness take them from here.
#pragma once

#include <cstddef>

namespace nb::config_file {

inline constexpr std::size_t kKeywordFirstColumn = 1;
inline constexpr std::size_t kKeywordLastColumn = 8;
inline constexpr std::size_t kValueFirstColumn = 10;
inline constexpr std::size_t kValueLastColumn = 39;

inline constexpr std::size_t kKeywordWidth = kKeywordLastColumn - kKeywordFirstColumn + 1;
inline constexpr std::size_t kValueWidth = kValueLastColumn - kValueFirstColumn + 1;
// Where the value starts in a line counted from 0.
inline constexpr std::size_t kValueOffset = kValueFirstColumn - 1;

static_assert(kKeywordWidth == 8 && kValueWidth == 30 && kValueOffset == 9);

}  // namespace nb::config_file

// Writes DOOR.SYS as a BBS does: natterby-sysop's test drop files, the
// end-to-end harness's trees and the tests all build theirs here, so that
// the line numbers live only in door_sys_format.h.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config/door_sys_format.h"

namespace nb::door_sys {

// Line number (1 to kLineCount) to its text.
using Lines = std::map<int, std::string>;

// Every line as a BBS fills it for a local caller: JOHN Q PUBLIC (alias
// Johnny) on node 1 at level 10 with an hour left, ANSI, COM0, and the two
// directories empty (the door's working directory).
const Lines& DefaultLines();

// The first `count` lines of the defaults with `changed` over them, each
// followed by `line_end`. Throws std::out_of_range for a line number that
// DOOR.SYS does not have.
std::string DoorSysText(const Lines& changed, int count = kLineCount,
                        std::string_view line_end = "\r\n");

}  // namespace nb::door_sys

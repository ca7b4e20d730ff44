// The real host layer on Linux.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace nb {

// The local clock, the host file system (drive prefixes through
// NBDRIVE_x), the NBCONSOLE console (headless until OpenConsole), the
// process environment, and idle waits that sleep in poll().
std::unique_ptr<Platform> MakePosixPlatform();

}  // namespace nb

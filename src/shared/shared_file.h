// Opening the fixed-size shared files (node, message and stream file): a
// missing file is created at its full size, an existing one of the wrong
// size is waited for and never rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace nb {

class LocalWriter;
class Logs;

// Where the wrong-size reports go besides the local screen.
enum class CorruptionLog { kActivity, kError };

struct FixedSizeFile {
  std::string path;
  std::uint64_t size = 0;
  // "Corrupted ... Detected...Attempt #"; the attempt number follows.
  std::string corrupt_text;
  CorruptionLog log = CorruptionLog::kActivity;
  // Writes the contents of a new, empty file.
  std::function<void(RandomFile&)> fill;
};

// The seconds a wrong-size file is checked before the program gives up.
inline constexpr int kSizeAttempts = 5;
inline constexpr int kSizeRetryPauseMs = 1000;
inline constexpr int kWrongSizeStopCode = 255;

// Opens the file for shared reading and writing. A missing one is
// announced with "CREATING " + path (screen and activity log), filled
// under a temporary name and put in place whole (*created tells whether
// this call's file is the one in place: another node may have been first);
// an existing one is announced with "Opening " + path. While the size is
// wrong, each check is reported with its attempt number, the file is
// closed, and after a one-second pause opened again; the fifth failed check
// stops the program with code 255. Every other failure stops the program
// with its code.
std::unique_ptr<RandomFile> OpenFixedSizeFile(Platform& platform, LocalWriter& local, Logs& logs,
                                              const FixedSizeFile& layout, bool* created = nullptr);

// Writes `count` copies of `unit` from offset on, in large writes; stops
// the program on a failed write.
void WriteRepeated(RandomFile& file, std::uint64_t offset, std::string_view unit,
                   std::uint64_t count);

}  // namespace nb

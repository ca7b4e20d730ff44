// Display files: sysop-written text screens sent to the caller line by line
// (WELCOME, HELLO, PREUSERS, ...), named by a base name. The extension
// follows the caller's terminal: .BBS for everybody, .RIP too for RIP
// callers. Inside a file, @PAUSE@ pauses after its line and @NOPAUSE@ turns
// the automatic pause after every 21 lines off; everything else goes
// through SendText with its colour codes. A missing file shows nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

class Platform;
class PromptFile;
class Terminal;

// Lines sent before the automatic pause, and how long the pause waits.
inline constexpr int kLinesPerPage = 21;
inline constexpr std::uint32_t kPauseTicks = 546;  // 30 seconds

// The name without its extension: the last point of the last path
// component and everything after it go. A name without a point in its last
// component comes back unchanged.
std::string StripExtension(std::string_view name);

class DisplayFiles {
 public:
  // dataPath is DATAPATH with its separator (it may be empty); ripCaller
  // says whether .RIP files are looked for.
  DisplayFiles(Platform& platform, Terminal& terminal, PromptFile& prompts, std::string dataPath,
               bool ripCaller);

  // The file that ShowDisplayFile would send, tried in this order:
  // DATAPATH + X + ".BBS", X + ".BBS", and for a RIP caller DATAPATH + X +
  // ".RIP", X + ".RIP", then X itself, where X is the name without its
  // extension. Empty when none is present.
  std::string FindDisplayFile(std::string_view name) const;

  // Sends the display file of that name with paging; nothing when no file
  // is present. A present file that cannot be read stops the program with
  // its I/O error.
  void ShowDisplayFile(std::string_view name);

 private:
  struct Paging;
  void SendLine(std::string line, Paging& paging);
  void Pause(Paging& paging);
  // The caller's key, else the local one, else 0 once the time is up.
  std::uint8_t WaitForAnswer();

  Platform& platform_;
  Terminal& terminal_;
  PromptFile& prompts_;
  std::string data_path_;
  bool rip_caller_;
  // Display files found missing, trusted while the names version stands:
  // a BBS without them is asked for some on every message.
  mutable std::vector<std::string> missing_;
  mutable std::uint64_t missing_version_ = 0;
};

}  // namespace nb

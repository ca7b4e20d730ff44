#include "present/display_file.h"

#include <algorithm>

#include <vector>

#include "log/stop.h"
#include "platform/platform.h"
#include "present/prompt_file.h"
#include "term/terminal.h"
#include "util/calendar.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::string_view kPauseCode = "@PAUSE@";
constexpr std::string_view kNoPauseCode = "@NOPAUSE@";
// A DOS text file ends at its first Ctrl-Z; what follows (a SAUCE record
// behind ANSI art, for one) is not text.
constexpr char kEndOfText = 0x1A;

// Removes the first occurrence of a code, found in any letter case; true
// when there was one.
bool TakeCode(std::string& line, std::string_view code) {
  const std::size_t at = UpperCase(line).find(code);
  if (at == std::string::npos) {
    return false;
  }
  line.erase(at, code.size());
  return true;
}

// The longest single sleep of the pause, so that a key is taken promptly
// even where the host wait does not watch the caller's line.
constexpr int kLongestSleepMs = 100;

int SleepFor(std::uint32_t ticks) {
  return std::min(TicksToMilliseconds(ticks), kLongestSleepMs);
}

}  // namespace

struct DisplayFiles::Paging {
  int counter = 1;
  bool non_stop = false;
  bool pause_now = false;
  bool stop = false;
};

std::string StripExtension(std::string_view name) {
  const std::size_t point = name.find_last_of('.');
  const std::size_t separator = name.find_last_of("\\/:");
  if (point == std::string_view::npos ||
      (separator != std::string_view::npos && separator > point)) {
    return std::string(name);
  }
  return std::string(name.substr(0, point));
}

DisplayFiles::DisplayFiles(Platform& platform, Terminal& terminal, PromptFile& prompts,
                           std::string dataPath, bool ripCaller)
    : platform_(platform),
      terminal_(terminal),
      prompts_(prompts),
      data_path_(std::move(dataPath)),
      rip_caller_(ripCaller) {}

std::string DisplayFiles::FindDisplayFile(std::string_view name) const {
  // Read before the look, so that a name appearing during it is not missed.
  const std::uint64_t version = platform_.files().NamesVersion();
  if (version != missing_version_) {
    missing_.clear();
    missing_version_ = version;
  }
  if (std::find(missing_.begin(), missing_.end(), name) != missing_.end()) {
    return {};
  }
  const std::string base = StripExtension(name);
  std::vector<std::string> candidates = {data_path_ + base + ".BBS", base + ".BBS"};
  if (rip_caller_) {
    candidates.push_back(data_path_ + base + ".RIP");
    candidates.push_back(base + ".RIP");
  }
  candidates.push_back(base);
  // A directory, FIFO or device of the name is no display file: reading it
  // would fail, block, or never end.
  for (const std::string& candidate : candidates) {
    if (platform_.files().IsRegularFile(candidate)) {
      return candidate;
    }
  }
  missing_.emplace_back(name);
  return {};
}

void DisplayFiles::ShowDisplayFile(std::string_view name) {
  const std::string file = FindDisplayFile(name);
  if (file.empty()) {
    return;
  }
  std::vector<std::string> lines;
  CheckIo(platform_.files().ReadLines(file, &lines));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const std::size_t end = lines[i].find(kEndOfText); end != std::string::npos) {
      // Text before the mark is the last line; a mark at the start of a
      // line ends the file after the line before.
      lines[i].erase(end);
      lines.resize(end == 0 && i > 0 ? i : i + 1);
      break;
    }
  }
  // Reading a text file yields at least one line, empty for an empty file.
  if (lines.empty()) {
    lines.emplace_back();
  }
  Paging paging;
  for (std::string& line : lines) {
    SendLine(CutText(line), paging);
    if (paging.stop) {
      break;
    }
  }
}

void DisplayFiles::SendLine(std::string line, Paging& paging) {
  if (TakeCode(line, kNoPauseCode)) {
    paging.non_stop = true;
  }
  if (TakeCode(line, kPauseCode)) {
    paging.pause_now = true;
  }
  terminal_.SendText(line, "", LineEnd::kEnd);
  ++paging.counter;
  if ((paging.counter > kLinesPerPage && !paging.non_stop) || paging.pause_now) {
    Pause(paging);
  }
}

void DisplayFiles::Pause(Paging& paging) {
  terminal_.SendText(prompts_.GetPrompt(kMorePrompt), "", LineEnd::kNone);
  const char answer = UpperLetter(static_cast<char>(WaitForAnswer()));
  if (answer == 'N') {
    paging.non_stop = true;
  } else if (answer == 'S') {
    paging.stop = true;
  }
  paging.pause_now = false;
  paging.counter = 1;
  terminal_.SendText("\r", "", LineEnd::kNone);
  terminal_.KillLine();
}

std::uint8_t DisplayFiles::WaitForAnswer() {
  Console& console = platform_.console();
  const std::uint32_t start = platform_.clock().Ticks();
  while (true) {
    // Nobody is left to answer once the line is gone.
    if (!terminal_.CarrierPresent()) {
      return 0;
    }
    if (terminal_.RemoteKeyWaiting()) {
      return terminal_.ReadRemoteKey();
    }
    if (console.KeyWaiting()) {
      const std::uint8_t key = console.ReadKey();
      if (key == 0 && console.KeyWaiting()) {
        // An extended key answers as 0; its scan code goes with it, so
        // that it does not turn up later as a key of its own.
        console.ReadKey();
      }
      return key;
    }
    const std::uint32_t waited = TicksSince(start, platform_.clock().Ticks());
    if (waited >= kPauseTicks) {
      return 0;
    }
    platform_.WaitForEvent(SleepFor(kPauseTicks - waited));
  }
}

}  // namespace nb

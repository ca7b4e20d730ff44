#include "config/settings.h"

#include <algorithm>
#include <string_view>

#include "config/config_format.h"
#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "log/local_writer.h"
#include "log/stop.h"
#include "platform/dos_path.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr char kConfigName[] = "NATTERBY.CFG";

using config_file::kKeywordWidth;
using config_file::kValueWidth;
constexpr std::size_t kValueStart = config_file::kValueOffset;

constexpr std::size_t kTitleLength = 30;
constexpr std::size_t kKeywordLength = 10;
constexpr std::size_t kFileNameLength = 12;

std::string Columns(std::string_view line, std::size_t start, std::size_t width) {
  if (start >= line.size()) {
    return {};
  }
  return std::string(line.substr(start, width));
}

// One configuration line in the forms the keywords read it.
struct ConfigLine {
  std::string upper;      // the line in upper case
  std::string keyword;    // columns 1-8, upper case, trailing blanks removed
  std::string value;      // columns 10-39, upper case, trailing blanks removed
  std::string asWritten;  // columns 10-39 in the line's own letter case
  std::string directory;  // columns 10-39, run on past 39 (DirectoryValue), upper case
  std::string path;       // as `directory`, in the line's own letter case
};

// A directory is columns 10 to 39 like any value, so that a comment after
// column 39 stays out of it. Host paths run deeper than DOS ones, so a
// directory that fills column 39 and goes on without a blank runs on to
// the next blank or the line's end.
std::string DirectoryValue(std::string_view line) {
  std::string value = Columns(line, kValueStart, kValueWidth);
  const std::size_t past = kValueStart + kValueWidth;
  if (value.size() == kValueWidth && value.back() != ' ' && past < line.size() &&
      line[past] != ' ') {
    const std::size_t blank = line.find(' ', past);
    value += line.substr(past, blank == std::string_view::npos ? blank : blank - past);
  }
  return TrimRight(value);
}

ConfigLine SplitLine(std::string_view raw) {
  const std::string line = CutText(raw);
  ConfigLine parts;
  parts.upper = UpperCase(line);
  parts.keyword = TrimRight(Columns(parts.upper, 0, kKeywordWidth));
  parts.value = TrimRight(Columns(parts.upper, kValueStart, kValueWidth));
  parts.asWritten = TrimRight(Columns(line, kValueStart, kValueWidth));
  parts.directory = DirectoryValue(parts.upper);
  parts.path = DirectoryValue(line);
  return parts;
}

// True when the text reads as a number rather than as the 0 that stands for
// "not a number": some digit must be there and the whole value must convert.
bool IsNumberText(std::string_view text) {
  if (TextNumber(text) != 0) {
    return true;
  }
  const std::string rest = TrimLeft(text);
  std::string_view digits = rest;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-' || digits[0] == '$')) {
    digits.remove_prefix(1);
  }
  return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

template <typename T>
T ClampedNumber(std::string_view text, int low, int high) {
  return static_cast<T>(std::clamp(TextNumber(text), low, high));
}

std::uint8_t GenderCode(std::string_view value) {
  switch (value.empty() ? ' ' : value[0]) {
    case 'M':
      return 1;
    case 'F':
      return 2;
    default:
      return 0;
  }
}

std::uint8_t PreferenceCode(std::string_view value) {
  if (!value.empty() && value[0] == 'B') {
    return 3;
  }
  return GenderCode(value);
}

// "MAXLINES level count", separated by blanks, commas or both. A negative
// count means no limit; one beyond 16 bits is held at the largest.
void ApplyMaxLines(Settings& settings, const ConfigLine& line, int callerSecurity) {
  if (TextNumber(ExtractWord(line.upper, " ,", 2)) != callerSecurity) {
    return;
  }
  const int count = TextNumber(ExtractWord(line.upper, " ,", 3));
  settings.dailyLineLimit = static_cast<std::int16_t>(count < 0 ? -1 : std::min(count, 32767));
  settings.linesLeft = settings.dailyLineLimit;
}

// "POSTRATE burst seconds", separated by blanks, commas or both; a burst
// of 0 lifts the limit, and seconds not given keep theirs. Values out of
// range are held at the nearest end. A value that does not read as that
// (no number, a negative one, a word too many) leaves the limit as it
// was: a typo must not open the chat to floods.
void ApplyPostRate(Settings& settings, const ConfigLine& line) {
  const std::string burst = ExtractWord(line.value, " ,", 1);
  const std::string seconds = ExtractWord(line.value, " ,", 2);
  const bool reads = IsNumberText(burst) && TextNumber(burst) >= 0 &&
                     (seconds.empty() || (IsNumberText(seconds) && TextNumber(seconds) > 0)) &&
                     ExtractWord(line.value, " ,", 3).empty();
  if (!reads) {
    settings.unreadLines.push_back("POSTRATE \"" + line.value + "\" does not read as a burst and " +
                                   "its seconds: the limit stays " +
                                   NumberText(settings.postBurst) + " lines in " +
                                   NumberText(settings.postSeconds) + " seconds.");
    return;
  }
  settings.postBurst = ClampedNumber<int>(burst, 0, 1000);
  if (!seconds.empty()) {
    settings.postSeconds = ClampedNumber<int>(seconds, 1, 3600);
  }
}

bool ApplyFlag(Settings& settings, const std::string& keyword) {
  struct Flag {
    const char* keyword;
    bool Settings::*field;
  };
  static constexpr Flag kFlags[] = {
      {"NOALIAS", &Settings::noAlias},
      {"NOALIAS2", &Settings::noAlias2},
      {"NOSPREF", &Settings::noSexualPreference},
      {"NOXGEND", &Settings::noChangeGender},
      {"NOXSPREF", &Settings::noChangePreference},
      {"USEPROF", &Settings::useProfanity},
      {"PRVPROF", &Settings::privateProfanity},
      {"MSGON", &Settings::messageConfirm},
      {"JOINMENU", &Settings::joinMenu},
      {"NOLOG", &Settings::noLog},
      {"NETLOCKS", &Settings::locksShared},
  };
  for (const Flag& flag : kFlags) {
    if (keyword == flag.keyword) {
      settings.*flag.field = true;
      return true;
    }
  }
  return false;
}

void ApplyGlobal(Settings& settings, const ConfigLine& line, int callerSecurity) {
  const std::string& keyword = line.keyword;
  if (ApplyFlag(settings, keyword)) {
    return;
  }
  if (keyword == "DATAPATH") {
    settings.dataPath = WithBackslash(line.directory);
  } else if (keyword == "MSGPATH") {
    settings.msgPath = WithBackslash(line.directory);
  } else if (keyword == "MSGREC") {
    settings.msgRecords = TextNumber(line.value);
  } else if (keyword == "NODEREC") {
    settings.nodeRecords = TextNumber(line.value);
  } else if (keyword == "STRMLEN") {
    settings.streamLength = TextNumber(line.value);
  } else if (keyword == "MAXLINES") {
    ApplyMaxLines(settings, line, callerSecurity);
  } else if (keyword == "POSTRATE") {
    ApplyPostRate(settings, line);
  } else if (keyword == "BACKLOG") {
    // A value that is no number leaves the default; a typo should not
    // silently turn the feature off.
    if (IsNumberText(line.value)) {
      settings.backlogLines = ClampedNumber<int>(line.value, 0, kMostBacklogLines);
    } else {
      settings.unreadLines.push_back("BACKLOG \"" + line.value + "\" is no number: " +
                                     NumberText(settings.backlogLines) + " lines are shown.");
    }
  } else if (keyword == "SYSOP") {
    // A value that is no number names nobody; read as 0 it would make
    // every caller whose level is missing or 0 a sysop.
    if (IsNumberText(line.value) && TextNumber(line.value) == callerSecurity) {
      settings.isSysop = true;
    }
  }
}

// "REG1".."REG5": the profile questions, in their own letter case.
void ApplyQuestion(Settings& settings, const ConfigLine& line) {
  const std::string& keyword = line.keyword;
  if (keyword.size() == 4 && keyword.starts_with("REG") && keyword[3] >= '1' && keyword[3] <= '5') {
    settings.questions[keyword[3] - '1'] = line.asWritten;
  }
}

// "R" + room digit 1..5 + the room keyword ("R3TITLE").
void ApplyRoom(Settings& settings, const ConfigLine& line) {
  const std::string& keyword = line.keyword;
  if (keyword.size() < 3 || keyword[0] != 'R' || keyword[1] < '1' || keyword[1] > '5') {
    return;
  }
  RoomRecord& room = settings.rooms[keyword[1] - '1'];
  const std::string field = keyword.substr(2);
  const std::string& value = line.value;
  if (field == "ENABLE") {
    room.enabled = true;
  } else if (field == "TITLE") {
    room.title = CutText(line.asWritten, kTitleLength);
  } else if (field == "KEYWRD") {
    room.keyword = CutText(line.asWritten, kKeywordLength);
  } else if (field == "FENTER") {
    room.forceEnter = true;
  } else if (field == "FSTAY") {
    room.stay = true;
  } else if (field == "MINAGE") {
    room.minAge = ClampedNumber<std::uint8_t>(value, 0, 255);
  } else if (field == "MAXAGE") {
    room.maxAge = ClampedNumber<std::uint8_t>(value, 0, 255);
  } else if (field == "MINSEC") {
    room.minSecurity = ClampedNumber<std::uint16_t>(value, 0, 65535);
  } else if (field == "MAXSEC") {
    room.maxSecurity = ClampedNumber<std::uint16_t>(value, 0, 65535);
  } else if (field == "GENDER") {
    room.gender = GenderCode(value);
  } else if (field == "SPREF") {
    room.preference = PreferenceCode(value);
  } else if (field == "ACTION") {
    room.actionList = CutText(value, kFileNameLength);
  } else if (field == "HELLO") {
    room.welcomeFile = CutText(value, kFileNameLength);
  } else if (field == "PROF") {
    room.profanityAllowed = true;
  }
}

// The bridge's keywords. Only natterby-bridge acts on them; a door keeps
// them unused, and doors before them read past unknown keywords.
void ApplyIrc(IrcSettings& irc, const ConfigLine& line) {
  const std::string& keyword = line.keyword;
  const std::string first_word = ExtractWord(line.asWritten, " ", 1);
  if (keyword == "IRCSERV") {
    irc.server = first_word;
  } else if (keyword == "IRCTLS") {
    irc.tls = true;
  } else if (keyword == "IRCNICK") {
    irc.nick = first_word;
  } else if (keyword == "IRCTAG") {
    irc.tag = first_word;
  } else if (keyword == "IRCMAIN") {
    irc.mainChannel = first_word;
  } else if (keyword == "IRCPASSF") {
    irc.passwordFile = line.path;
  } else if (keyword == "IRCCAF") {
    irc.caFile = line.path;
  } else if (keyword == "IRCSASL") {
    irc.sasl = true;
    irc.saslAccount = first_word;
  } else if (keyword == "IRCQUIET") {
    irc.quietJoins = true;
  } else if (keyword.size() == 5 && keyword[0] == 'R' && keyword[1] >= '1' && keyword[1] <= '5' &&
             keyword.ends_with("IRC")) {
    irc.roomChannels[keyword[1] - '1'] = first_word;
  }
}

}  // namespace

const RoomRecord* Settings::Room(int channel) const {
  if (channel < kFirstRoomChannel || channel > kLastRoomChannel) {
    return nullptr;
  }
  return &rooms[channel - kFirstRoomChannel];
}

bool RoomAccessAllowed(const Settings& settings, const RoomCaller& caller, int channel) {
  const RoomRecord* room = settings.Room(channel);
  if (room == nullptr || !room->enabled) {
    return false;
  }
  if (caller.age < room->minAge || caller.age > room->maxAge) {
    return false;
  }
  if (caller.security < room->minSecurity || caller.security > room->maxSecurity) {
    return false;
  }
  if (room->gender != 0 && room->gender != caller.gender) {
    return false;
  }
  if (!settings.noSexualPreference && room->preference != 0 &&
      room->preference != caller.preference) {
    return false;
  }
  return true;
}

Settings ParseConfiguration(const std::vector<std::string>& lines, int callerSecurity) {
  Settings settings;
  for (const std::string& raw : lines) {
    const ConfigLine line = SplitLine(raw);
    if (line.keyword.empty()) {
      continue;
    }
    ApplyGlobal(settings, line, callerSecurity);
    ApplyQuestion(settings, line);
    ApplyRoom(settings, line);
    ApplyIrc(settings.irc, line);
  }
  // Corrections once the whole file is read, whatever line set the value.
  if (settings.msgRecords < 10) {
    settings.msgRecords = 100;
  }
  if (settings.streamLength > 4096) {
    settings.streamLength = 4096;
  }
  return settings;
}

bool NamesRootDirectory(std::string_view host_path) {
  int depth = 0;
  std::size_t start = 0;
  while (start <= host_path.size()) {
    std::size_t end = host_path.find('/', start);
    if (end == std::string_view::npos) {
      end = host_path.size();
    }
    const std::string_view part = host_path.substr(start, end - start);
    if (part == "..") {
      depth = std::max(depth - 1, 0);
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return !host_path.empty() && host_path[0] == '/' && depth == 0;
}

Settings ReadConfiguration(Platform& platform, LocalWriter& local, const DropFile& drop) {
  const std::string name = WithBackslash(drop.Line(door_sys::kGeneralDirectory)) + kConfigName;
  local.WriteLine("Opening Configuration File: " + name);
  const EnvLookup env = [&platform](const std::string& variable) {
    return platform.GetEnv(variable);
  };
  // A BBS's own drive letter read as the root directory is seldom meant.
  const auto refuse_unmapped = [&](std::string_view what, const std::string& directory) {
    const char drive = UnmappedDrive(directory, env);
    if (drive != 0 && platform.files().KindOf(directory) != FileKind::kDirectory) {
      local.WriteReport(UnmappedDriveAdvice(what, directory, drive));
      StopNormally();
    }
  };
  refuse_unmapped("DOOR.SYS line 34", drop.Line(door_sys::kGeneralDirectory));
  std::vector<std::string> lines;
  CheckIo(platform.files().ReadLines(name, &lines));
  // The level as read, not the 16-bit one kept for the node record, so that
  // an out-of-range level never meets a SYSOP or MAXLINES level by clamping.
  Settings settings = ParseConfiguration(lines, TextNumber(drop.Line(door_sys::kSecurity)));
  // The logs, the user file and the shared files would all land in "/"
  // (a missing keyword leaves "C:\", and a drive without NBDRIVE_x is
  // the root).
  const std::pair<const char*, const std::string*> directories[] = {
      {"DATAPATH", &settings.dataPath}, {"MSGPATH", &settings.msgPath}};
  for (const auto& [keyword, directory] : directories) {
    refuse_unmapped(keyword, *directory);
    const std::string host = platform.files().HostPath(*directory);
    if (NamesRootDirectory(host)) {
      local.WriteReport(std::string(keyword) + " is " + *directory + ", the root directory (" +
                        host + "): set " + keyword + " in " + name +
                        " to the chat's own directory.");
      StopNormally();
    }
  }
  return settings;
}

}  // namespace nb

#include "config/drop_file.h"

#include <algorithm>
#include <vector>

#include "config/door_sys_format.h"
#include "log/local_writer.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr char kDoorSys[] = "DOOR.SYS";
constexpr char kDoor32Sys[] = "DOOR32.SYS";
constexpr char kUserInfo[] = "USERINFO.DAT";

// door32.sys's lines, 1-based.
namespace door32 {
constexpr int kCommType = 1;  // 0 local, 1 serial, 2 telnet
constexpr int kHandle = 2;    // the inherited descriptor
constexpr int kRate = 3;
constexpr int kRealName = 6;
constexpr int kAlias = 7;
constexpr int kSecurity = 8;
constexpr int kMinutesLeft = 9;
constexpr int kEmulation = 10;  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 and up ANSI and more
constexpr int kNode = 11;
}  // namespace door32

// A digit's value; anything else counts as 0, as the BBS's date fields are
// taken character by character.
int DigitAt(const std::string& text, std::size_t index) {
  if (index >= text.size()) {
    return 0;
  }
  const char ch = text[index];
  return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}

int TwoDigitsAt(const std::string& text, std::size_t index) {
  return DigitAt(text, index) * 10 + DigitAt(text, index + 1);
}

bool IsDigitAt(const std::string& text, std::size_t index) {
  return index < text.size() && text[index] >= '0' && text[index] <= '9';
}

// Characters 7 to 10 all digits, and nothing but blanks after them.
bool HasFourDigitYear(const std::string& birth) {
  for (std::size_t i = 6; i < 10; ++i) {
    if (!IsDigitAt(birth, i)) {
      return false;
    }
  }
  return birth.find_first_not_of(' ', 10) == std::string::npos;
}

// The BBS copies what callers typed at its own prompts into these lines,
// and the name, alias and location reach every other caller: only plain
// characters are kept. The two directories are opened, never shown, and a
// host path may hold any byte.
std::string CleanDoorLine(int n, std::string_view line) {
  if (n == door_sys::kMainDirectory || n == door_sys::kGeneralDirectory) {
    return CutText(line);
  }
  return CleanText(CutText(line));
}

bool StartsWith(const std::string& text, char ch) {
  return !text.empty() && text[0] == ch;
}

// Reads a whole drop file, which `present` says is there; a missing one
// ends the program normally after telling the sysop, an unreadable one
// stops with its error code.
std::vector<std::string> ReadDropFile(Platform& platform, LocalWriter& local, const char* name,
                                      bool present) {
  FileSystem& files = platform.files();
  if (!present) {
    local.WriteReport(std::string(name) + " not found!");
    StopNormally();
  }
  std::vector<std::string> lines;
  CheckIo(files.ReadLines(name, &lines));
  return lines;
}

}  // namespace

std::uint8_t AgeFromBirthDate(const std::string& birth, const DateTime& today) {
  // MM/DD/YY: month in characters 1-2, day in 4-5, year in 7-8.
  const int month = TwoDigitsAt(birth, 0);
  const int day = TwoDigitsAt(birth, 3);
  const int yy = TwoDigitsAt(birth, 6);
  // The latest year not after this one that ends in the two digits, so a
  // caller born in 2005 is not taken for one born in 1905.
  int year = today.year - (((today.year - yy) % 100) + 100) % 100;
  // Some BBSes write the year in full (MM/DD/YYYY); read as two digits
  // "19" it would make an adult seven years old.
  if (HasFourDigitYear(birth)) {
    year = TwoDigitsAt(birth, 6) * 100 + TwoDigitsAt(birth, 8);
  }
  int age = today.year - year;
  if (today.month < month || (today.month == month && today.day < day)) {
    --age;
  }
  // Only a birthday later in this very year falls below 0.
  return static_cast<std::uint8_t>(std::clamp(age, 0, 255));
}

void DeriveDropFileValues(DropFile& drop, const DateTime& today) {
  const std::string name = CapitalizeWords(drop.Line(door_sys::kCallerName));
  drop.lines[door_sys::kCallerName] = TrimRight(WordAt(name, 1) + " " + WordAt(name, 2));
  drop.callerName = drop.lines[door_sys::kCallerName];

  drop.lines[door_sys::kAlias] = CapitalizeWords(drop.Line(door_sys::kAlias));
  drop.alias = drop.lines[door_sys::kAlias];

  const std::string mode = UpperCase(drop.Line(door_sys::kGraphics));
  drop.ansiCaller = mode == "GR" || mode == "RIP";
  drop.ripCaller = mode == "RIP";

  drop.node = TextNumber(drop.Line(door_sys::kNode));
  // Held within a year either way: the session's stamps add it to the
  // time of day, and a value near the ends of 32 bits would wrap there.
  drop.timeLeft = std::clamp(TextNumber(drop.Line(door_sys::kSecondsLeft)), -kLongestAllowance,
                             kLongestAllowance);
  drop.errorCorrecting = StartsWith(UpperCase(drop.Line(door_sys::kErrorCorrecting)), 'Y');
  drop.pageBell = StartsWith(drop.Line(door_sys::kPageBell), 'Y');
  drop.callerAlarm = StartsWith(drop.Line(door_sys::kCallerAlarm), 'Y');
  drop.age = AgeFromBirthDate(drop.Line(door_sys::kBirthDate), today);
  // A level outside 16 bits is held at the nearest end rather than wrapped.
  drop.security =
      static_cast<std::uint16_t>(std::clamp(TextNumber(drop.Line(door_sys::kSecurity)), 0, 65535));
}

std::string CallerConnection(Platform& platform, const DropFile& drop) {
  return drop.connection.empty() ? platform.GetEnv("NBLINE") : drop.connection;
}

DropFile DropFileFromDoor32(const std::vector<std::string>& door32) {
  const auto line = [&](int n) {
    return n <= static_cast<int>(door32.size()) ? CleanText(CutText(door32[n - 1])) : std::string();
  };
  DropFile drop;
  const std::int32_t comm_type = TextNumber(line(door32::kCommType));
  const std::int32_t handle = TextNumber(line(door32::kHandle));
  const bool local = comm_type == 0;
  drop.lines[door_sys::kComPort] = local ? "COM0:" : "COM1:";
  if (!local) {
    drop.connection = "fd:" + NumberText(std::max(handle, 0));
  }
  drop.lines[door_sys::kConnectSpeed] = local ? "0" : line(door32::kRate);
  drop.lines[door_sys::kDataBits] = "8";
  drop.lines[door_sys::kNode] = line(door32::kNode);
  drop.lines[door_sys::kLockedRate] = line(door32::kRate);
  drop.lines[door_sys::kPageBell] = "N";
  drop.lines[door_sys::kCallerAlarm] = "N";
  drop.lines[door_sys::kCallerName] = line(door32::kRealName);
  drop.lines[door_sys::kSecurity] = line(door32::kSecurity);
  const std::int32_t minutes = std::clamp(TextNumber(line(door32::kMinutesLeft)),
                                          -kLongestAllowance / 60, kLongestAllowance / 60);
  drop.lines[door_sys::kSecondsLeft] = NumberText(minutes * 60);
  drop.lines[door_sys::kMinutesLeft] = NumberText(minutes);
  const std::int32_t emulation = TextNumber(line(door32::kEmulation));
  drop.lines[door_sys::kGraphics] = emulation == 3 ? "RIP" : emulation >= 1 ? "GR" : "NG";
  drop.lines[door_sys::kMainDirectory] = "../";
  drop.lines[door_sys::kGeneralDirectory] = "../";
  drop.lines[door_sys::kAlias] = line(door32::kAlias);
  drop.lines[door_sys::kErrorCorrecting] = "N";
  return drop;
}

DropFile ReadDropFiles(Platform& platform, LocalWriter& local) {
  FileSystem& files = platform.files();
  const bool door_sys = files.IsPresent(kDoorSys);
  if (!door_sys && files.IsPresent(kDoor32Sys)) {
    std::vector<std::string> door32;
    CheckIo(files.ReadLines(kDoor32Sys, &door32));
    DropFile drop = DropFileFromDoor32(door32);
    DeriveDropFileValues(drop, platform.clock().Now());
    drop.age = 0;  // not known
    return drop;
  }
  DropFile drop;
  const std::vector<std::string> door = ReadDropFile(platform, local, kDoorSys, door_sys);
  const std::size_t kept = std::min<std::size_t>(door.size(), DropFile::kDoorLines);
  for (std::size_t i = 0; i < kept; ++i) {
    drop.lines[i + 1] = CleanDoorLine(static_cast<int>(i + 1), door[i]);
  }
  // USERINFO.DAT must be there, but nothing in it is used or kept.
  (void)ReadDropFile(platform, local, kUserInfo, files.IsPresent(kUserInfo));
  DeriveDropFileValues(drop, platform.clock().Now());
  return drop;
}

}  // namespace nb

#include "tools/door_sys.h"

#include <array>
#include <cctype>

#include "config/door_sys_format.h"

namespace nb::sysop {
namespace {

bool HasLineBreakOrControl(const std::string& text) {
  for (unsigned char ch : text) {
    if (ch < 0x20 || ch == 0x7F)
      return true;
  }
  return false;
}

bool IsDigits(const std::string& text, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

bool IsBirthDate(const std::string& date) {
  if (date.size() != 8 || date[2] != '/' || date[5] != '/')
    return false;
  if (!IsDigits(date, 0, 2) || !IsDigits(date, 3, 2) || !IsDigits(date, 6, 2))
    return false;
  const int month = std::stoi(date.substr(0, 2));
  const int day = std::stoi(date.substr(3, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string UpperAscii(std::string text) {
  for (char& ch : text)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::string JoinLines(const std::string* lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += lines[i] + "\r\n";
  return out;
}

}  // namespace

std::string CheckTestCaller(const TestCaller& caller) {
  if (caller.name.empty())
    return "the caller's name is empty";
  for (const std::string* text :
       {&caller.name, &caller.alias, &caller.location, &caller.bbsDirectory, &caller.graphics}) {
    if (HasLineBreakOrControl(*text))
      return "a value holds a line break or control character";
  }
  if (caller.node < 1 || caller.node > 250)
    return "the node number must be 1 to 250";
  if (caller.security < 0 || caller.security > 65535) {
    return "the security level must be 0 to 65535";
  }
  if (caller.seconds < 0 || caller.seconds > 2147483647L) {
    return "the seconds left must be 0 or more";
  }
  const std::string mode = UpperAscii(caller.graphics);
  if (mode != "GR" && mode != "NG" && mode != "RIP" && mode != "7E") {
    return "the graphics mode must be GR, NG, RIP or 7E";
  }
  if (caller.com < 0 || caller.com > 9)
    return "the COM port must be 0 to 9";
  if (caller.rate <= 0)
    return "the port rate must be above 0";
  if (!IsBirthDate(caller.birthDate))
    return "the birth date must be MM/DD/YY";
  return {};
}

std::string DoorSysText(const TestCaller& caller, const std::string& today,
                        const std::string& now) {
  const std::string rate = std::to_string(caller.rate);
  namespace line = door_sys;
  std::array<std::string, door_sys::kLineCount + 1> lines{};  // [0] unused
  // The lines the door reads.
  lines[line::kComPort] = "COM" + std::to_string(caller.com) + ":";
  lines[line::kConnectSpeed] = rate;
  lines[line::kDataBits] = "8";
  lines[line::kNode] = std::to_string(caller.node);
  lines[line::kLockedRate] = rate;
  lines[line::kPageBell] = "Y";
  lines[line::kCallerAlarm] = "Y";
  lines[line::kCallerName] = caller.name;
  lines[line::kLocation] = caller.location;
  lines[line::kHomePhone] = "555-555-0100";
  lines[line::kSecurity] = std::to_string(caller.security);
  lines[line::kSecondsLeft] = std::to_string(caller.seconds);
  lines[line::kMinutesLeft] = std::to_string(caller.seconds / 60);
  lines[line::kGraphics] = UpperAscii(caller.graphics);
  lines[line::kBirthDate] = caller.birthDate;
  lines[line::kMainDirectory] = caller.bbsDirectory;
  lines[line::kGeneralDirectory] = caller.bbsDirectory;
  lines[line::kAlias] = caller.alias;
  lines[line::kErrorCorrecting] = "Y";
  // The rest, as a BBS fills them.
  lines[6] = "Y";                           // screen display
  lines[7] = "N";                           // printer
  lines[13] = "555-555-0199";               // work phone
  lines[14] = "";                           // password, never given out
  lines[16] = "1";                          // times on
  lines[17] = today;                        // last date called
  lines[21] = "24";                         // page length
  lines[22] = "N";                          // expert mode
  lines[23] = "1";                          // conferences
  lines[24] = "1";                          // conference exited from
  lines[25] = "12/31/99";                   // expiration date
  lines[26] = std::to_string(caller.node);  // user record number
  lines[27] = "Z";                          // default protocol
  lines[28] = "0";                          // uploads
  lines[29] = "0";                          // downloads
  lines[30] = "0";                          // daily download K
  lines[31] = "9999";                       // daily download limit K
  lines[35] = "Sysop";                      // sysop's name
  lines[37] = "00:00";                      // event time
  lines[39] = "N";                          // ANSI in NG mode
  lines[40] = "Y";                          // record locking
  lines[41] = "7";                          // default colour
  lines[42] = "0";                          // time credits
  lines[43] = today;                        // last new-files scan
  lines[44] = now;                          // time of this call
  lines[45] = now;                          // time of last call
  lines[46] = "9999";                       // daily files limit
  lines[47] = "0";                          // files today
  lines[48] = "0";                          // K uploaded
  lines[49] = "0";                          // K downloaded
  lines[50] = "Natterby test caller";       // comment
  lines[51] = "0";                          // doors opened
  lines[52] = "0";                          // messages left
  return JoinLines(lines.data() + 1, door_sys::kLineCount);
}

std::string UserInfoText(const TestCaller& caller) {
  std::array<std::string, 18> lines = {
      caller.name,
      caller.alias,
      caller.location,
      std::to_string(caller.security),
      std::to_string(caller.node),
      caller.birthDate,
  };
  return JoinLines(lines.data(), lines.size());
}

}  // namespace nb::sysop

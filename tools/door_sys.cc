#include "tools/door_sys.h"

#include <array>
#include <cctype>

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
  std::array<std::string, 52> lines = {
      "COM" + std::to_string(caller.com) + ":",  // 1 port
      rate,                                      // 2 connection speed
      "8",                                       // 3 data bits
      std::to_string(caller.node),               // 4 node
      rate,                                      // 5 locked port rate
      "Y",                                       // 6 screen display
      "N",                                       // 7 printer
      "Y",                                       // 8 page bell
      "Y",                                       // 9 caller alarm
      caller.name,                               // 10 full name
      caller.location,                           // 11 calling from
      "555-555-0100",                            // 12 home phone
      "555-555-0199",                            // 13 work phone
      "",                                        // 14 password, never given out
      std::to_string(caller.security),           // 15 security level
      "1",                                       // 16 times on
      today,                                     // 17 last date called
      std::to_string(caller.seconds),            // 18 seconds left
      std::to_string(caller.seconds / 60),       // 19 minutes left
      UpperAscii(caller.graphics),               // 20 graphics mode
      "24",                                      // 21 page length
      "N",                                       // 22 expert mode
      "1",                                       // 23 conferences
      "1",                                       // 24 conference exited from
      "12/31/99",                                // 25 expiration date
      std::to_string(caller.node),               // 26 user record number
      "Z",                                       // 27 default protocol
      "0",                                       // 28 uploads
      "0",                                       // 29 downloads
      "0",                                       // 30 daily download K
      "9999",                                    // 31 daily download limit K
      caller.birthDate,                          // 32 birth date
      caller.bbsDirectory,                       // 33 main BBS directory
      caller.bbsDirectory,                       // 34 general directory
      "Sysop",                                   // 35 sysop's name
      caller.alias,                              // 36 alias
      "00:00",                                   // 37 event time
      "Y",                                       // 38 error-correcting connection
      "N",                                       // 39 ANSI in NG mode
      "Y",                                       // 40 record locking
      "7",                                       // 41 default colour
      "0",                                       // 42 time credits
      today,                                     // 43 last new-files scan
      now,                                       // 44 time of this call
      now,                                       // 45 time of last call
      "9999",                                    // 46 daily files limit
      "0",                                       // 47 files today
      "0",                                       // 48 K uploaded
      "0",                                       // 49 K downloaded
      "Natterby test caller",                    // 50 comment
      "0",                                       // 51 doors opened
      "0",                                       // 52 messages left
  };
  return JoinLines(lines.data(), lines.size());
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

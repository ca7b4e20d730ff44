#include "tools/door_sys.h"

#include <array>
#include <cctype>

#include "config/door_sys_writer.h"
#include "shared/node_format.h"
#include "util/text.h"

namespace nb::sysop {
namespace {

bool HasLineBreakOrControl(const std::string& text) {
  // The bytes are taken as unsigned, so one such as 0xE9 passes instead of comparing as negative
  // and below 0x20.
  for (unsigned char ch : text) {
    if (ch < 0x20 || ch == 0x7F)
      return true;
  }
  return false;
}

// The caller must make sure that from + n lies within the text; IsBirthDate checks the size first.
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
  // Both parts are known to be digits here, so stoi cannot throw. Month and day are tested apart:
  // 13/01/70 fails, 02/31/70 passes.
  const int month = std::stoi(date.substr(0, 2));
  const int day = std::stoi(date.substr(3, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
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
  if (caller.node < 1 || caller.node > kHighestNodeNumber)
    return "the node number must be 1 to " + std::to_string(kHighestNodeNumber);
  if (caller.security < 0 || caller.security > 65535) {
    return "the security level must be 0 to 65535";
  }
  if (caller.seconds < 0 || caller.seconds > 2147483647L) {
    return "the seconds left must be 0 or more";
  }
  const std::string mode = UpperCase(caller.graphics);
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
  using namespace door_sys;
  const std::string rate = std::to_string(caller.rate);
  return door_sys::DoorSysText({
      {kComPort, "COM" + std::to_string(caller.com) + ":"},
      {kConnectSpeed, rate},
      {kNode, std::to_string(caller.node)},
      {kLockedRate, rate},
      {kCallerName, caller.name},
      {kLocation, caller.location},
      {kSecurity, std::to_string(caller.security)},
      {kTimesOn, "1"},
      {kLastCallDate, today},
      {kSecondsLeft, std::to_string(caller.seconds)},
      {kMinutesLeft, std::to_string(caller.seconds / 60)},
      {kGraphics, UpperCase(caller.graphics)},
      {kConferences, "1"},
      {kUserRecord, std::to_string(caller.node)},
      {kBirthDate, caller.birthDate},
      {kMainDirectory, caller.bbsDirectory},
      {kGeneralDirectory, caller.bbsDirectory},
      {kSysopName, "Sysop"},
      {kAlias, caller.alias},
      {kLastNewFilesScan, today},
      {kTimeOfCall, now},
      {kTimeOfLastCall, now},
      {kComment, "Natterby test caller"},
  });
}

std::string UserInfoText(const TestCaller& caller) {
  // Only six values are given; the other twelve stay empty strings, which JoinLines still ends
  // with CR LF, so the file keeps its 18 lines.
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

// The BBS's drop files: DOOR.SYS (52 lines) and USERINFO.DAT (18 lines),
// read once at start-up from the current directory, never written. A BBS
// that writes only door32.sys (11 lines, the way Linux BBSes start native
// doors) is read through the same DOOR.SYS lines, with defaults for what
// door32.sys does not say.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/calendar.h"

namespace nb {

class Platform;
class LocalWriter;

// The longest time allowance taken from line 18, either way: a year.
inline constexpr std::int32_t kLongestAllowance = 365 * 86400;

struct DropFile {
  static constexpr int kDoorLines = 52;
  static constexpr int kUserInfoLines = 18;

  // DOOR.SYS lines 1..52 as read (index 0 unused); the caller's name
  // (line 10) and alias (line 36) are stored back in their derived form.
  std::array<std::string, kDoorLines + 1> lines;

  std::string Line(int n) const { return n >= 1 && n <= kDoorLines ? lines[n] : std::string(); }

  std::string callerName;   // first two words of line 10, capitalised
  std::string alias;        // line 36, capitalised
  bool ansiCaller = false;  // line 20 is "GR" or "RIP"
  bool ripCaller = false;   // line 20 is "RIP"
  // Line 4 as read. It is kept whole rather than cut to a byte, so that a
  // number outside 1..NODEREC is refused where the node file opens instead
  // of landing on another node's record.
  int node = 0;
  std::int32_t timeLeft = 0;     // line 18, seconds, within kLongestAllowance
  bool errorCorrecting = false;  // line 38 starts with Y
  bool pageBell = false;         // line 8 starts with Y
  bool callerAlarm = false;      // line 9 starts with Y
  std::uint8_t age = 0;          // from line 32 and today's date
  std::uint16_t security = 0;    // line 15 as a number
  // The caller's connection the drop file names ("fd:N" from door32.sys);
  // empty where NBLINE names it.
  std::string connection;
};

// The caller's connection: the drop file's, or else NBLINE's.
std::string CallerConnection(Platform& platform, const DropFile& drop);

// The caller's age from a MM/DD/YY birth date read on `today`. The two-digit
// year stands for the latest year not after today's that ends in them; a
// four-digit year (MM/DD/YYYY) is taken as written.
std::uint8_t AgeFromBirthDate(const std::string& birth, const DateTime& today);

// Derives every value of DropFile from its kept lines.
void DeriveDropFileValues(DropFile& drop, const DateTime& today);

// DOOR.SYS lines made from door32.sys's (comm type, descriptor, rate, BBS
// name, user record, real name, handle, security, minutes left,
// emulation, node). What door32.sys lacks: 8N1, no page bell or alarm,
// no location, phone or birth date (age 0), and NATTERBY.CFG in the
// parent of the node directory, where `natterby-sysop init` puts it.
DropFile DropFileFromDoor32(const std::vector<std::string>& door32);

// Reads both drop files from the current directory. A missing file writes
// "DOOR.SYS not found!" or "USERINFO.DAT not found!" to the local screen and
// ends the program normally; an unreadable one stops with its error code.
// Where DOOR.SYS is missing and door32.sys is there (in any letter case),
// that is read instead, and USERINFO.DAT is not required.
DropFile ReadDropFiles(Platform& platform, LocalWriter& local);

}  // namespace nb

// DOOR.SYS, the 52-line drop file a BBS writes for a door: the numbers of
// the lines the door reads (1-based, as the file's own documentation
// counts them). The reader, natterby-sysop's writer and the test harness
// all take them from here.
#pragma once

namespace nb::door_sys {

inline constexpr int kLineCount = 52;

inline constexpr int kComPort = 1;            // "COM" and a digit; COM0 is local mode
inline constexpr int kConnectSpeed = 2;       // shown in the status line
inline constexpr int kDataBits = 3;           // "7": 7 bits with parity
inline constexpr int kNode = 4;               // node number
inline constexpr int kLockedRate = 5;         // the rate the port is opened at
inline constexpr int kPageBell = 8;           // Y/N
inline constexpr int kCallerAlarm = 9;        // Y/N
inline constexpr int kCallerName = 10;        // full name
inline constexpr int kLocation = 11;          // calling from
inline constexpr int kHomePhone = 12;         // shown in the status line
inline constexpr int kSecurity = 15;          // security level
inline constexpr int kSecondsLeft = 18;       // time allowance in seconds
inline constexpr int kMinutesLeft = 19;       // the same in minutes (not read)
inline constexpr int kGraphics = 20;          // GR, NG or RIP
inline constexpr int kBirthDate = 32;         // MM/DD/YY (or MM/DD/YYYY)
inline constexpr int kMainDirectory = 33;     // searched for NODEINFO.DAT
inline constexpr int kGeneralDirectory = 34;  // holds NATTERBY.CFG
inline constexpr int kAlias = 36;             // offered as the handle
inline constexpr int kErrorCorrecting = 38;   // Y/N

}  // namespace nb::door_sys

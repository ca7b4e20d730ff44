// DOOR.SYS, the 52-line drop file a BBS writes for a door: the number of
// every line (1-based, as the file's own documentation counts them). The
// reader, natterby-sysop's writer and the test harness all take them from
// here. The door reads the lines marked "read"; the others are named so
// that a writer fills them as a BBS does.
#pragma once

namespace nb::door_sys {

inline constexpr int kLineCount = 52;
// Older BBSes write only the first 31 lines.
inline constexpr int kShortFormLineCount = 31;

inline constexpr int kComPort = 1;        // read: "COM" and a digit; COM0 is local mode
inline constexpr int kConnectSpeed = 2;   // read: shown in the status line
inline constexpr int kDataBits = 3;       // read: "7" is 7 bits with parity
inline constexpr int kNode = 4;           // read: node number
inline constexpr int kLockedRate = 5;     // read: the rate the port is opened at
inline constexpr int kScreenDisplay = 6;  // Y/N
inline constexpr int kPrinter = 7;        // Y/N
inline constexpr int kPageBell = 8;       // read: Y/N
inline constexpr int kCallerAlarm = 9;    // read: Y/N
inline constexpr int kCallerName = 10;    // read: full name
inline constexpr int kLocation = 11;      // read: calling from
inline constexpr int kHomePhone = 12;     // read: shown in the status line
inline constexpr int kWorkPhone = 13;
inline constexpr int kPassword = 14;      // never given to doors here
inline constexpr int kSecurity = 15;      // read: security level
inline constexpr int kTimesOn = 16;       // total calls
inline constexpr int kLastCallDate = 17;  // MM/DD/YY
inline constexpr int kSecondsLeft = 18;   // read: time allowance in seconds
inline constexpr int kMinutesLeft = 19;   // the same in minutes
inline constexpr int kGraphics = 20;      // read: GR, NG or RIP
inline constexpr int kPageLength = 21;    // screen lines
inline constexpr int kExpertMode = 22;    // Y/N
inline constexpr int kConferences = 23;   // the ones the caller may enter
inline constexpr int kConferenceExited = 24;
inline constexpr int kExpiryDate = 25;  // MM/DD/YY
inline constexpr int kUserRecord = 26;  // the caller's record number
inline constexpr int kProtocol = 27;    // default transfer protocol
inline constexpr int kUploads = 28;
inline constexpr int kDownloads = 29;
inline constexpr int kKilobytesToday = 30;      // downloaded today
inline constexpr int kDailyKilobyteLimit = 31;  // the last line of the short form
inline constexpr int kBirthDate = 32;           // read: MM/DD/YY (or MM/DD/YYYY)
inline constexpr int kMainDirectory = 33;       // read: searched for NODEINFO.DAT
inline constexpr int kGeneralDirectory = 34;    // read: holds NATTERBY.CFG
inline constexpr int kSysopName = 35;
inline constexpr int kAlias = 36;            // read: offered as the handle
inline constexpr int kEventTime = 37;        // HH:MM
inline constexpr int kErrorCorrecting = 38;  // read: Y/N
inline constexpr int kAnsiInNg = 39;         // Y/N
inline constexpr int kRecordLocking = 40;    // Y/N
inline constexpr int kDefaultColour = 41;
inline constexpr int kTimeCredits = 42;       // minutes
inline constexpr int kLastNewFilesScan = 43;  // MM/DD/YY
inline constexpr int kTimeOfCall = 44;        // HH:MM
inline constexpr int kTimeOfLastCall = 45;    // HH:MM
inline constexpr int kDailyFileLimit = 46;
inline constexpr int kFilesToday = 47;
inline constexpr int kKilobytesUploaded = 48;
inline constexpr int kKilobytesDownloaded = 49;
inline constexpr int kComment = 50;
inline constexpr int kDoorsOpened = 51;
inline constexpr int kMessagesLeft = 52;

}  // namespace nb::door_sys

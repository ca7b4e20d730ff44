// NATTERBY.CFG as read at start-up: directories, ring sizes, feature flags,
// the caller's line allowance, the sysop flag, five profile questions and
// the five static rooms. Read-only after start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

class Platform;
class LocalWriter;
struct DropFile;

// Channels 251..255 are rooms 1..5.
inline constexpr int kFirstRoomChannel = 251;
inline constexpr int kLastRoomChannel = 255;
inline constexpr int kMostBacklogLines = 100;

struct RoomRecord {
  bool enabled = false;
  std::string title = "Static Room";  // up to 30
  std::string keyword = "STATIC";     // up to 10
  bool forceEnter = false;
  bool stay = false;
  std::uint8_t gender = 0;      // 0 any, 1 male, 2 female
  std::uint8_t preference = 0;  // 0 any, 1 M, 2 F, 3 B
  std::uint8_t minAge = 0;
  std::uint8_t maxAge = 255;
  std::uint16_t minSecurity = 0;
  std::uint16_t maxSecurity = 65535;
  std::string actionList;   // up to 12
  std::string welcomeFile;  // up to 12
  bool profanityAllowed = false;
};

// The IRC bridge's keywords (natterby-bridge); the doors read past them.
struct IrcSettings {
  std::string server;                       // IRCSERV host:port, as written; empty: no bridge
  bool tls = false;                         // IRCTLS: TLS with the server's certificate verified
  std::string nick;                         // IRCNICK
  std::string tag;                          // IRCTAG: how this board is named to the others
  std::string mainChannel;                  // IRCMAIN #channel
  std::array<std::string, 5> roomChannels;  // R1IRC..R5IRC #channel
  std::string passwordFile;                 // IRCPASSF: a host path, in its own letter case
  // IRCCAF: a file of CA certificates (PEM) the server's certificate is
  // verified against instead of the system's, for a sysop's own server.
  std::string caFile;
  // IRCSASL [account]: the password goes by SASL PLAIN (for the account,
  // else the nick) rather than as the server password.
  bool sasl = false;
  std::string saslAccount;
  // IRCQUIET: joins and parts on IRC are not shown in the tree (busy
  // channels); the tree's own arrivals still go out.
  bool quietJoins = false;
};

struct Settings {
  std::string dataPath = "C:\\";
  std::string msgPath = "C:\\";
  std::int32_t msgRecords = 100;
  std::int32_t nodeRecords = 10;
  std::int32_t streamLength = 256;
  bool noAlias = false;
  bool noAlias2 = false;
  bool noSexualPreference = false;
  bool noChangeGender = false;
  bool noChangePreference = false;
  bool useProfanity = false;
  bool privateProfanity = false;
  bool messageConfirm = false;
  bool joinMenu = false;
  bool noLog = false;
  // NETLOCKS: every machine that shares MSGPATH sees the others' locks (as
  // on NFSv4), so a node record's lock tells liveness whichever machine
  // wrote it; without it, only records written on this machine are judged.
  bool locksShared = false;
  std::int16_t dailyLineLimit = -1;  // -1: no limit
  // POSTRATE burst seconds: a caller's lines and commands post at most
  // `postBurst` messages within any `postSeconds` seconds, their keys
  // waiting meanwhile; a burst of 0 is no limit.
  int postBurst = 5;
  int postSeconds = 3;
  // BACKLOG n: how many of the last lines said in a place a caller sees on
  // entering it, 0 to kMostBacklogLines; 0 shows none.
  int backlogLines = 10;
  std::int16_t linesLeft = -1;
  bool isSysop = false;
  std::array<std::string, 5> questions;
  std::array<RoomRecord, 5> rooms;
  IrcSettings irc;
  // A line for the activity log for each value that did not read and so
  // changed nothing, once the logs are open.
  std::vector<std::string> unreadLines;

  // The room of channel 251..255; nullptr for other channels.
  const RoomRecord* Room(int channel) const;
};

// The caller's values that room rules look at.
struct RoomCaller {
  int age = 0;
  int security = 0;
  int gender = 0;
  int preference = 0;
};

// True when the caller may enter the channel: only rooms 251..255, enabled,
// with age and security in range and matching gender and (unless
// NOSPREF) preference rules.
bool RoomAccessAllowed(const Settings& settings, const RoomCaller& caller, int channel);

// Parses configuration lines for a caller of the given security level.
Settings ParseConfiguration(const std::vector<std::string>& lines, int callerSecurity);

// True when a host path names the file system's root ("/", "//", "/x/..").
bool NamesRootDirectory(std::string_view host_path);

// Reads NATTERBY.CFG from the directory of DOOR.SYS line 34. Writes
// "Opening Configuration File: " and the name to the local screen first; a
// missing or unreadable file stops with its error code. A DATAPATH or
// MSGPATH that names the root directory is refused with a message naming
// the keyword, and the program ends normally.
Settings ReadConfiguration(Platform& platform, LocalWriter& local, const DropFile& drop);

}  // namespace nb

#include "harness/bbs_tree.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/config_format.h"
#include "config/door_sys_format.h"

namespace nbtest {
namespace {

namespace fs = std::filesystem;
namespace door_sys = nb::door_sys;

// Configuration values hold at most 30 characters (columns 10 to 39), so the
// tree's directories must stay short: the root lives in TMPDIR only when
// "<TMPDIR>/nbe2e-XXXXXX/DATA/" fits, and in /tmp otherwise.
constexpr std::size_t kConfigValueWidth = nb::config_file::kValueWidth;
constexpr std::size_t kKeywordWidth = nb::config_file::kKeywordWidth;
constexpr std::string_view kRootPattern = "/nbe2e-XXXXXX/";
constexpr std::string_view kLongestSubdir = "DATA/";

std::string TempBase() {
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir == '/') {
    std::string base(tmpdir);
    while (base.size() > 1 && base.back() == '/') {
      base.pop_back();
    }
    if (base.size() + kRootPattern.size() + kLongestSubdir.size() <= kConfigValueWidth) {
      return base;
    }
  }
  return "/tmp";
}

std::string Joined(const std::vector<std::string>& lines, LineEnd line_end) {
  const char* end = line_end == LineEnd::kCrLf ? "\r\n" : "\n";
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += end;
  }
  return text;
}

void WriteWhole(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

BbsTree::BbsTree() {
  std::string pattern = TempBase() + std::string(kRootPattern.substr(0, kRootPattern.size() - 1));
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  root_ = pattern + "/";
  fs::create_directory(data_dir());
  fs::create_directory(msg_dir());
}

BbsTree::~BbsTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string BbsTree::NodeDir(int node) {
  std::string dir = root_ + "NODE" + std::to_string(node) + "/";
  fs::create_directories(dir);
  return dir;
}

std::string BbsTree::DoorSysText(const DoorSys& door) const {
  // Lines 1 to 52 in order; those the door reads come from the fields.
  std::array<std::string, 53> line{};
  line[door_sys::kComPort] = door.com_port;
  line[door_sys::kConnectSpeed] = "38400";
  line[door_sys::kDataBits] = "8";
  line[door_sys::kNode] = std::to_string(door.node);
  line[door_sys::kLockedRate] = "38400";
  line[6] = "Y";  // screen display
  line[7] = "N";  // printer
  line[door_sys::kPageBell] = "Y";
  line[door_sys::kCallerAlarm] = "Y";
  line[door_sys::kCallerName] = door.name;
  line[door_sys::kLocation] = "SPRINGFIELD, USA";
  line[door_sys::kHomePhone] = "555-555-0100";
  line[13] = "555-555-0199";
  line[14] = "";  // password: not given to doors here
  line[door_sys::kSecurity] = std::to_string(door.security);
  line[16] = "12";        // total calls
  line[17] = "12/01/93";  // last call
  line[door_sys::kSecondsLeft] = std::to_string(door.seconds_left);
  line[door_sys::kMinutesLeft] = std::to_string(door.seconds_left / 60);
  line[door_sys::kGraphics] = door.graphics;
  line[21] = "24";        // page length
  line[22] = "N";         // expert mode
  line[23] = "1,2,3";     // conferences
  line[24] = "1";         // conference exited to
  line[25] = "12/31/99";  // expiry
  line[26] = "1";         // user record number
  line[27] = "Z";         // default protocol
  line[28] = "0";         // uploads
  line[29] = "0";         // downloads
  line[30] = "0";         // kilobytes downloaded today
  line[31] = "9999";      // daily download limit
  line[door_sys::kBirthDate] = door.birth_date;
  line[door_sys::kMainDirectory] = door.main_dir.empty() ? root_ : door.main_dir;
  line[door_sys::kGeneralDirectory] = door.general_dir.empty() ? root_ : door.general_dir;
  line[35] = "SYSOP";  // sysop's name
  line[door_sys::kAlias] = door.alias;
  line[37] = "00:00";  // event time
  line[door_sys::kErrorCorrecting] = "Y";
  line[39] = "N";         // ANSI in NG mode
  line[40] = "Y";         // record locking
  line[41] = "7";         // default colour
  line[42] = "0";         // time credits
  line[43] = "12/01/93";  // last new-files scan
  line[44] = "11:00";     // time of this call
  line[45] = "10:00";     // time of the last call
  line[46] = "9999";      // daily file limit
  line[47] = "0";         // files downloaded today
  line[48] = "0";         // kilobytes uploaded
  line[49] = "0";         // kilobytes downloaded
  line[50] = "NONE";      // comment
  line[51] = "0";         // doors opened
  line[52] = "0";         // messages left
  for (const auto& [number, text] : door.lines) {
    if (number < 1 || number > 52) {
      throw std::invalid_argument("DOOR.SYS has no line " + std::to_string(number));
    }
    line[number] = text;
  }
  const int count = std::clamp(door.line_count, 0, 52);
  return Joined(std::vector<std::string>(line.begin() + 1, line.begin() + 1 + count),
                door.line_end);
}

std::string BbsTree::WriteDoorSys(const DoorSys& door) {
  std::string path = NodeDir(door.node) + "DOOR.SYS";
  WriteWhole(path, DoorSysText(door));
  return path;
}

std::string BbsTree::WriteUserInfo(const DoorSys& door) {
  std::vector<std::string> lines = {door.name, door.alias, "SPRINGFIELD, USA"};
  lines.resize(18, "0");
  std::string path = NodeDir(door.node) + "USERINFO.DAT";
  WriteWhole(path, Joined(lines, door.line_end));
  return path;
}

std::string BbsTree::WriteConfig(const std::vector<std::string>& extra, LineEnd line_end) {
  std::vector<std::string> lines = {ConfigLine("DATAPATH", data_dir()),
                                    ConfigLine("MSGPATH", msg_dir())};
  lines.insert(lines.end(), extra.begin(), extra.end());
  std::string path = root_ + "NATTERBY.CFG";
  WriteWhole(path, Joined(lines, line_end));
  return path;
}

void BbsTree::SetUpNode(const DoorSys& door, const std::vector<std::string>& config) {
  WriteDoorSys(door);
  WriteUserInfo(door);
  WriteConfig(config);
}

std::string BbsTree::ConfigLine(std::string_view keyword, std::string_view value) {
  if (keyword.empty() || keyword.size() > kKeywordWidth) {
    throw std::invalid_argument("configuration keyword \"" + std::string(keyword) +
                                "\" does not fit columns 1 to 8");
  }
  if (value.size() > kConfigValueWidth) {
    throw std::invalid_argument("configuration value \"" + std::string(value) +
                                "\" does not fit columns 10 to 39");
  }
  std::string line(keyword);
  if (!value.empty()) {
    line.resize(nb::config_file::kValueOffset, ' ');
    line += value;
  }
  return line;
}

void BbsTree::WriteFile(const std::string& relative, std::string_view contents) {
  fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  WriteWhole(path.string(), contents);
}

std::string BbsTree::ReadFile(const std::string& relative) const {
  std::string path = root_ + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool BbsTree::Exists(const std::string& relative) const {
  return fs::exists(root_ + relative);
}

void BbsTree::RemoveFile(const std::string& relative) {
  fs::remove(root_ + relative);
}

void BbsTree::InstallData(const std::string& from_dir) {
  for (const auto& entry : fs::directory_iterator(from_dir)) {
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), fs::path(data_dir()) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
}

SessionOptions BbsTree::DoorSession(int node, const std::string& program) {
  SessionOptions options;
  options.program = program;
  options.working_dir = NodeDir(node);
  return options;
}

}  // namespace nbtest

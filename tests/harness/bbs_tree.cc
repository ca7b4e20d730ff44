/*
 * Builds a temporary directory tree on disk and fills it with the drop files and configuration a
 * door reads when it starts. The constructor makes the root and its two fixed subdirectories, and
 * node directories appear when a method first needs them. The writers turn a DoorSys or a list of
 * lines into text and pass it to one helper that replaces the whole file and throws on failure.
 * Paths are built by appending to root_, which therefore has to keep its trailing slash.
 */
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
#include "config/door_sys_writer.h"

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

// A TMPDIR that is unset, relative or too long gives /tmp. The root pattern takes 14 characters
// and "DATA/" 5, so with 30-character values a TMPDIR of up to 11 characters fits; /tmp itself
// comes to 23.
std::string TempBase() {
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir == '/') {
    std::string base(tmpdir);
    // Trailing slashes would use up the width for nothing. The size check keeps a TMPDIR of "/"
    // from becoming empty.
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
  // Closing flushes the buffer, so the check after it also catches a write that fails only at that
  // point, as on a full disk.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

BbsTree::BbsTree() {
  // mkdtemp needs its template to end in the six X's, so the pattern's final slash is cut off here
  // and put back when root_ is set. It writes the chosen name into the string itself.
  std::string pattern = TempBase() + std::string(kRootPattern.substr(0, kRootPattern.size() - 1));
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  root_ = pattern + "/";
  fs::create_directory(data_dir());
  fs::create_directory(msg_dir());
}

BbsTree::~BbsTree() {
  // With an error code a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string BbsTree::NodeDir(int node) {
  std::string dir = root_ + "NODE" + std::to_string(node) + "/";
  // A directory that already exists is no error here, so every writer can call this again for the
  // same node.
  fs::create_directories(dir);
  return dir;
}

// Minutes are whole minutes of seconds_left, rounded down: 3600 gives 60, 90 gives 1.
std::string BbsTree::DoorSysText(const DoorSys& door) const {
  // The fields over the defaults, then the test's own lines over both.
  door_sys::Lines lines = {
      {door_sys::kComPort, door.com_port},
      {door_sys::kNode, std::to_string(door.node)},
      {door_sys::kCallerName, door.name},
      {door_sys::kSecurity, std::to_string(door.security)},
      {door_sys::kSecondsLeft, std::to_string(door.seconds_left)},
      {door_sys::kMinutesLeft, std::to_string(door.seconds_left / 60)},
      {door_sys::kGraphics, door.graphics},
      {door_sys::kBirthDate, door.birth_date},
      {door_sys::kMainDirectory, door.main_dir.empty() ? root_ : door.main_dir},
      {door_sys::kGeneralDirectory, door.general_dir.empty() ? root_ : door.general_dir},
      {door_sys::kAlias, door.alias},
  };
  for (const auto& [number, text] : door.lines) {
    // Checked against the full line count, not door.line_count, so a line may be set even when a
    // short file is asked for.
    if (number < 1 || number > door_sys::kLineCount) {
      throw std::invalid_argument("DOOR.SYS has no line " + std::to_string(number));
    }
    lines[number] = text;
  }
  return door_sys::DoorSysText(lines, door.line_count,
                               door.line_end == LineEnd::kCrLf ? "\r\n" : "\n");
}

std::string BbsTree::WriteDoorSys(const DoorSys& door) {
  std::string path = NodeDir(door.node) + "DOOR.SYS";
  WriteWhole(path, DoorSysText(door));
  return path;
}

std::string BbsTree::WriteUserInfo(const DoorSys& door) {
  std::vector<std::string> lines = {door.name, door.alias, "SPRINGFIELD, USA"};
  // Pads the three real lines with "0" up to 18.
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

// The node files go into the directory of door.node, but the configuration lies in the root and is
// shared. Setting up a second node rewrites it, so the config of the last call holds for all
// nodes.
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
    // Spaces fill the gap up to the value's column: "DATAPATH" gets one, "MSGPATH" two. A keyword
    // without a value is left unpadded.
    line.resize(nb::config_file::kValueOffset, ' ');
    line += value;
  }
  return line;
}

void BbsTree::WriteFile(const std::string& relative, std::string_view contents) {
  // The path must not start with a slash, since joining an absolute path would discard the root.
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
  // Removing a file that does not exist does nothing and does not throw.
  fs::remove(root_ + relative);
}

void BbsTree::InstallData(const std::string& from_dir) {
  for (const auto& entry : fs::directory_iterator(from_dir)) {
    // Subdirectories of from_dir are skipped, and files of the same name in DATA are replaced.
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), fs::path(data_dir()) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
}

SessionOptions BbsTree::DoorSession(int node, const std::string& program) {
  SessionOptions options;
  options.program = program;
  // NodeDir also creates the directory, so the program has somewhere to start even if no drop file
  // was written.
  options.working_dir = NodeDir(node);
  return options;
}

}  // namespace nbtest

#include "tools/bbs_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "config/config_format.h"
#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "config/settings.h"
#include "present/prompt_format.h"
#include "shared/node_format.h"
#include "tools/door_sys.h"
#include "util/format.h"
#include "util/text.h"

namespace nb::sysop {
namespace fs = std::filesystem;
namespace {

// One NATTERBY.CFG line: keyword in columns 1 to 8, the value from 10.
std::string ConfigLine(const std::string& keyword, const std::string& value = {}) {
  std::string line = keyword;
  if (!value.empty()) {
    // Blanks fill the gap so that the value starts at the same offset whatever the keyword's
    // length. resize would also cut a keyword longer than that offset, so keywords must stay
    // within their eight columns. A switch such as USEPROF has no value and gets no padding.
    line.resize(config_file::kValueOffset, ' ');
    line += value;
  }
  return line + "\r\n";
}

constexpr std::size_t kLongestLine = 255;

// The length leaves out the CR LF. With values starting in column 10, a 255-character line has
// room for a value of 246. InitTree measures only the "data" directory, which is enough because
// "msgs" is just as long.
std::size_t ConfigLineLength(const std::string& value) {
  return config_file::kValueOffset + value.size();
}

struct ExampleRoom {
  const char* title;
  const char* keyword;
  // Each pair is a keyword without its "R<n>" prefix, and its value. An empty list writes no entry
  // rule for the room.
  std::vector<std::pair<std::string, std::string>> rules;
  const char* comment;
};

const std::vector<ExampleRoom>& ExampleRooms() {
  // The position in this list decides the room number that ConfigText writes: The Lounge becomes
  // R1 and Sysop Den R5. Inserting a room renumbers those after it, and the configuration's own
  // comments speak of rooms 1 to 5 only.
  static const std::vector<ExampleRoom> rooms = {
      {"The Lounge", "LOUNGE", {}, "open to everybody"},
      {"Over Thirty", "THIRTY", {{"MINAGE", "30"}}, "callers aged 30 and up"},
      {"Ladies Lounge", "LADIES", {{"GENDER", "F"}}, "female callers only"},
      {"Teen Corner", "TEENS", {{"MINAGE", "13"}, {"MAXAGE", "19"}}, "callers aged 13 to 19"},
      {"Sysop Den", "SYSOPS", {{"MINSEC", "100"}}, "security level 100 and up"},
  };
  return rooms;
}

struct NamedCaller {
  const char* name;
  const char* alias;
  const char* birth;
};

// Indexed by node number less one. Nodes past the end of the table get generated names instead, so
// the table can grow or shrink without other changes.
constexpr NamedCaller kCallers[] = {
    {"Alice Archer", "Wonderland", "03/14/71"}, {"Bob Baker", "Breadman", "07/04/68"},
    {"Carol Chen", "Carillon", "11/23/80"},     {"Dave Dunn", "Dunnit", "01/30/65"},
    {"Erin Ellis", "Echo", "05/05/77"},         {"Frank Fox", "Foxtrot", "09/12/59"},
    {"Grace Gale", "Gusty", "02/28/83"},        {"Hank Hill", "Propane", "06/21/62"},
    {"Ivy Irwin", "Poison", "10/31/75"},        {"Jack Jones", "Jumper", "12/01/70"},
};

std::string Today(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The buffer must hold the result and its terminating null, since strftime leaves the contents
  // unspecified when they do not fit. The formats in use need at most 9 bytes, for a date like
  // 03/14/71.
  char text[16];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// New files are rw-rw-r-- and directories rwxrwxr-x, each less the umask,
// as the door makes its own: never writable by everybody, whatever the
// umask the sysop runs with.
constexpr mode_t kFileMode = 0664;
constexpr mode_t kDirectoryMode = 0775;

bool WriteFile(const fs::path& path, const std::string& bytes, std::string* error) {
  // O_TRUNC empties an existing file, as a forced init needs. The mode counts only when the file
  // is created; one that is already there keeps its permissions.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop carries on from `done` until all are out.
  // Empty content skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    // A write that returns 0 sets no errno, so it is reported as a full disk rather than with a
    // stale error.
    if (put <= 0) {
      *error = "cannot write " + path.string() + ": " + std::strerror(put < 0 ? errno : ENOSPC);
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // writing.
  if (close(fd) != 0) {
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  // The state tested is that of `in`, which has failed if the file could not be opened. An empty
  // file still succeeds: inserting no characters marks `text` as failed, not `in`.
  return static_cast<bool>(in);
}

bool CopyFile(const fs::path& from, const fs::path& to, std::string* error) {
  std::string bytes;
  if (!ReadWhole(from, &bytes)) {
    *error = "cannot read " + from.string();
    return false;
  }
  // Copying through WriteFile gives a new file the tree's own mode instead of that of the shipped
  // original, which may be read-only.
  return WriteFile(to, bytes, error);
}

bool MakeDirectory(const fs::path& path, std::string* error) {
  fs::path made;
  // Makes every missing parent in turn: for /srv/bbs/data it tries /, /srv, /srv/bbs and
  // /srv/bbs/data. Those already there answer EEXIST and are passed over.
  for (const fs::path& part : path) {
    made /= part;
    if (mkdir(made.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
      *error = "cannot make the directory " + made.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  std::error_code code;
  // EEXIST is also the answer when the last name belongs to an ordinary file, so the kind has to
  // be checked separately.
  if (!fs::is_directory(path, code)) {
    *error = "cannot make the directory " + path.string() + ": a file is in the way";
    return false;
  }
  return true;
}

// An empty `copied_from` is what marks the entry as composed text; otherwise `bytes` is ignored
// and the source file is read when it is needed.
struct PlannedFile {
  fs::path path;
  std::string bytes;     // the content, or
  fs::path copied_from;  // a shipped file to copy
};

}  // namespace

std::vector<fs::path> ShippedDataCandidates(const fs::path& tool) {
  std::vector<fs::path> candidates;
  if (!tool.empty()) {
    const fs::path bin = tool.parent_path();
    // For a tool at /usr/bin/natterby-sysop this gives /usr/data, and the next line
    // /usr/share/natterby. The ".." is resolved on the text of the path alone, without following
    // symbolic links.
    candidates.push_back((bin / ".." / "data").lexically_normal());
    candidates.push_back((bin / ".." / "share" / "natterby").lexically_normal());
  }
#ifdef NB_INSTALLED_DATA_DIR
  candidates.push_back(fs::path(NB_INSTALLED_DATA_DIR));
#endif
  return candidates;
}

fs::path FindShippedData(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    std::error_code code;
    if (fs::is_regular_file(candidate / std::string(kPromptFileName), code))
      return candidate;
  }
  return {};
}

std::vector<fs::path> ShippedFiles(const fs::path& data) {
  std::vector<fs::path> files;
  std::error_code code;
  for (const fs::directory_entry& entry : fs::directory_iterator(data, code)) {
    if (!entry.is_regular_file())
      continue;
    const std::string extension = UpperCase(entry.path().extension().string());
    if (extension == ".DAT" || extension == ".BBS" || extension == ".RIP" || extension == ".LST") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string DirectoryValue(const fs::path& tree, const std::string& sub) {
  return (tree / sub).string() + "/";
}

std::string ConfigText(const fs::path& tree, int nodes) {
  std::string text;
  auto comment = [&](const std::string& line) { text += ";" + line + "\r\n"; };
  comment(" NATTERBY.CFG: the chat's configuration, shared by every node.");
  comment(" Keyword in columns 1-8, value from column 10 (up to 30 characters).");
  comment(" Lines that name no keyword, such as these, are ignored.");
  comment("");
  comment(" Directories: DATAPATH holds the prompt file, display files, lists, user");
  comment(" files and logs; MSGPATH the files all nodes write while they run. Both may");
  comment(" run past column 39.");
  text += ConfigLine("DATAPATH", DirectoryValue(tree, "data"));
  text += ConfigLine("MSGPATH", DirectoryValue(tree, "msgs"));
  comment(" Number of nodes, message ring records, stream ring bytes per node.");
  text += ConfigLine("NODEREC", std::to_string(nodes));
  text += ConfigLine("MSGREC", "100");
  text += ConfigLine("STRMLEN", "256");
  comment(" NETLOCKS when MSGPATH is shared by several machines that all see each");
  comment(" other's file locks (NFSv4); then a node of any of them that died is noticed.");
  comment("NETLOCKS");
  comment("");
  comment(" Callers of this security level (DOOR.SYS line 15) are sysops.");
  text += ConfigLine("SYSOP", "100");
  comment(" Daily line limit: MAXLINES <level> <lines>, one line per level.");
  comment("MAXLINES 10 200");
  comment(" Posting limit: at most <burst> posts by one caller in any <seconds>.");
  text += ConfigLine("POSTRATE", "5 3");
  comment(" Profanity filter with PROFANIT.LST; PRVPROF leaves node channels alone.");
  text += ConfigLine("USEPROF");
  comment("PRVPROF");
  comment(" More switches: NOALIAS NOALIAS2 NOSPREF NOXGEND NOXSPREF MSGON JOINMENU NOLOG");
  comment("JOINMENU");
  comment("");
  comment(" Five questions of the caller's profile.");
  const char* questions[] = {"Where did you grow up?", "Favourite food?", "Favourite music?",
                             "Pets?", "What do you do for fun?"};
  for (int q = 0; q < 5; ++q) {
    text += ConfigLine("REG" + std::to_string(q + 1), questions[q]);
  }
  comment("");
  comment(" Static rooms 1-5 (channels 251-255): R<n>ENABLE, R<n>TITLE, R<n>KEYWRD and");
  comment(" entry rules R<n>MINAGE MAXAGE MINSEC MAXSEC GENDER (M/F) SPREF (M/F/B);");
  comment(" R<n>FENTER places callers in the room at start, R<n>FSTAY keeps them there,");
  comment(" R<n>ACTION names the room's action list, R<n>HELLO its display file,");
  comment(" R<n>PROF switches the profanity filter off in the room.");
  int number = 1;
  for (const ExampleRoom& room : ExampleRooms()) {
    const std::string r = "R" + std::to_string(number++);
    comment(" Room " + r.substr(1) + ": " + room.comment + ".");
    text += ConfigLine(r + "ENABLE");
    text += ConfigLine(r + "TITLE", room.title);
    text += ConfigLine(r + "KEYWRD", room.keyword);
    for (const auto& [keyword, value] : room.rules)
      text += ConfigLine(r + keyword, value);
  }
  return text;
}

std::string TestCallerName(int node) {
  constexpr int kNamed = static_cast<int>(std::size(kCallers));
  // Ten callers have names, so node 10 is Jack Jones and node 11 becomes "Caller 11".
  // TestCallerAlias uses the same bounds, which keeps name and alias from the same row.
  if (node >= 1 && node <= kNamed)
    return kCallers[node - 1].name;
  return "Caller " + std::to_string(node);
}

std::string TestCallerAlias(int node) {
  constexpr int kNamed = static_cast<int>(std::size(kCallers));
  if (node >= 1 && node <= kNamed)
    return kCallers[node - 1].alias;
  return "Guest" + std::to_string(node);
}

namespace {

// The lines of a text file as the door takes them: CR LF or LF ends a line.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline yields no extra empty line after a final line end, so the line count matches what was
  // written.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// The two directories as the door reads them from NATTERBY.CFG. A blank at
// or after column 39 ends a directory value there, so some paths cannot be
// written into the file's fixed columns as they stand.
bool ConfigReadsBack(const std::string& text, const fs::path& tree, std::string* error) {
  const Settings settings = ParseConfiguration(TextLines(text), 0);
  const struct {
    const char* keyword;
    // A reference into `settings`, which must outlive this table.
    const std::string& read;
    std::string written;
  } paths[] = {
      {"DATAPATH", settings.dataPath, DirectoryValue(tree, "data")},
      {"MSGPATH", settings.msgPath, DirectoryValue(tree, "msgs")},
  };
  for (const auto& path : paths) {
    // The reader's form of a directory is not the written one, so the expected value is put
    // through the same upper-casing and WithBackslash before the two are compared.
    if (path.read != UpperCase(WithBackslash(path.written))) {
      *error = std::string("the door would read the ") + path.keyword + " value " + path.written +
               " of NATTERBY.CFG as \"" + path.read +
               "\": a blank at or after column 39 ends a directory there; choose a tree path "
               "without such a blank";
      return false;
    }
  }
  return true;
}

// A node's DOOR.SYS as the door reads it: its node number and the
// directory that holds NATTERBY.CFG.
bool DoorSysReadsBack(const std::string& text, int node, const fs::path& tree, std::string* error) {
  DropFile drop;
  const std::vector<std::string> lines = TextLines(text);
  for (std::size_t i = 0; i < lines.size() && i < DropFile::kDoorLines; ++i) {
    // The drop file's lines are numbered from 1, as in descriptions of DOOR.SYS, hence the shift
    // by one; the loop's bound keeps surplus lines out of the array.
    drop.lines[i + 1] = lines[i];
  }
  DeriveDropFileValues(drop, DateTime{});
  if (drop.node != node || drop.Line(door_sys::kGeneralDirectory) != tree.string() + "/") {
    *error = "the DOOR.SYS of node " + std::to_string(node) + " does not read back as written";
    return false;
  }
  return true;
}

// Reads every written file back: each holds what was planned, and the
// planned texts were read with the door's own readers before anything was
// written.
bool WrittenAsPlanned(const std::vector<PlannedFile>& plan, std::string* error) {
  for (const PlannedFile& file : plan) {
    std::string bytes;
    std::string expected = file.bytes;
    // For a copied file the shipped source is read again and replaces the empty `bytes` as the
    // expected content.
    if (!ReadWhole(file.path, &bytes) ||
        (!file.copied_from.empty() && !ReadWhole(file.copied_from, &expected)) ||
        bytes != expected) {
      *error = file.path.string() + " does not read back as written";
      return false;
    }
  }
  return true;
}

}  // namespace

bool InitTree(const TreeOptions& options, std::vector<fs::path>* written, std::string* error) {
  if (options.nodes < 1 || options.nodes > kHighestNodeNumber) {
    *error = "the number of nodes must be 1 to " + std::to_string(kHighestNodeNumber);
    return false;
  }
  if (options.directory.empty()) {
    *error = "no directory given";
    return false;
  }
  std::error_code code;
  const fs::path tree = fs::absolute(options.directory, code).lexically_normal();
  const fs::path dir = tree.has_filename() ? tree : tree.parent_path();
  if (fs::exists(dir, code) && !fs::is_directory(dir, code)) {
    *error = dir.string() + " exists and is not a directory";
    return false;
  }
  // The longest directory value: NATTERBY.CFG and DOOR.SYS lines hold 255
  // characters.
  if (ConfigLineLength(DirectoryValue(dir, "data")) > kLongestLine) {
    *error = "the path " + dir.string() + " is too long for NATTERBY.CFG (255 characters a line)";
    return false;
  }
  if (!fs::is_regular_file(options.data / std::string(kPromptFileName), code)) {
    *error = "no " + std::string(kPromptFileName) + " in the shipped data directory " +
             options.data.string();
    return false;
  }

  const std::string config = ConfigText(dir, options.nodes);
  if (!ConfigReadsBack(config, dir, error)) {
    return false;
  }
  std::vector<PlannedFile> plan;
  plan.push_back({dir / "NATTERBY.CFG", config, {}});
  for (const fs::path& file : ShippedFiles(options.data)) {
    plan.push_back({dir / "data" / file.filename(), {}, file});
  }
  const std::string today = Today("%m/%d/%y");
  const std::string now = Today("%H:%M");
  for (int node = 1; node <= options.nodes; ++node) {
    TestCaller caller;
    caller.name = TestCallerName(node);
    caller.alias = TestCallerAlias(node);
    constexpr int kNamed = static_cast<int>(std::size(kCallers));
    if (node <= kNamed)
      caller.birthDate = kCallers[node - 1].birth;
    caller.node = node;
    caller.bbsDirectory = dir.string() + "/";
    const fs::path node_dir = dir / ("node" + std::to_string(node));
    const std::string door_sys = DoorSysText(caller, today, now);
    if (!DoorSysReadsBack(door_sys, node, dir, error)) {
      return false;
    }
    plan.push_back({node_dir / "DOOR.SYS", door_sys, {}});
    plan.push_back({node_dir / "USERINFO.DAT", UserInfoText(caller), {}});
  }

  if (!options.force) {
    for (const PlannedFile& file : plan) {
      if (fs::exists(file.path, code)) {
        *error = dir.string() + " already holds a tree (" + file.path.string() +
                 " exists); --force writes its files again";
        return false;
      }
    }
  }

  for (const fs::path& sub : {dir, dir / "data", dir / "msgs"}) {
    if (!MakeDirectory(sub, error))
      return false;
  }
  for (const PlannedFile& file : plan) {
    if (!MakeDirectory(file.path.parent_path(), error))
      return false;
    if (file.copied_from.empty()) {
      if (!WriteFile(file.path, file.bytes, error))
        return false;
    } else {
      if (!CopyFile(file.copied_from, file.path, error))
        return false;
    }
    written->push_back(file.path);
  }
  return WrittenAsPlanned(plan, error);
}

}  // namespace nb::sysop

// natterby-sysop: the sysop's tool beside the door.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "present/prompt_source.h"
#include "shared/node_format.h"
#include "tools/bbs_tree.h"
#include "tools/door_sys.h"
#include "tools/node_status.h"
#include "tools/notices.h"
#include "tools/spy.h"

namespace fs = std::filesystem;
using nb::sysop::TestCaller;

namespace {

// Status for a command that did what was asked, and for the help and version texts.
constexpr int kOk = 0;
// Status for a well-formed command that could not be carried out, such as a missing tree, an
// unwritable file or a prompt source with a bad line.
constexpr int kFailed = 1;
// Status for a command line that is itself wrong. Keeping it apart from kFailed lets a script tell
// a typing mistake from a real failure.
constexpr int kUsage = 2;

// How long evac waits for the nodes to end, in seconds.
constexpr long kEvacuationPatience = 30;
// Upper limit of --wait, also quoted in its usage error. The help text spells out 3600 and the
// default of 30 by hand, so a change here must be made there too.
constexpr long kLongestEvacuationWait = 3600;

using Args = std::vector<std::string>;

// A command of the tool, as one row drives its dispatch and its help. A
// name of two words ("prompts compile") is a word and the word after it;
// the usage opens with a blank line and the indented syntax.
struct Command {
  const char* name;
  // Runs it with the arguments after its name; argv0 is the tool's own.
  int (*run)(const Args& args, const char* argv0);
  const char* usage;
  // The lines of its options' table that follow the usage, where it has one.
  std::string (*options)() = nullptr;
};

constexpr const char* kHelpIntro = R"(Usage: natterby-sysop COMMAND ...

The sysop's tool for the Natterby chat door.
)";

constexpr const char* kHelpOptions = R"(
  --help      this text; after a command, that command's usage
  --version   the version
)";

// Reports to standard error and hands back the status, so that a command can refuse its arguments
// with a single return statement. Standard output stays free for a command's real result.
int UsageError(const std::string& message) {
  std::cerr << "natterby-sysop: " << message << "\n"
            << "Try 'natterby-sysop --help'.\n";
  return kUsage;
}

// The counterpart of UsageError for trouble met while working: the same prefix, but no pointer to
// the help, since the command line was not at fault. main also uses it for exceptions.
int Failure(const std::string& message) {
  std::cerr << "natterby-sysop: " << message << "\n";
  return kFailed;
}

// Only a regular file is read: a directory makes the stream library throw,
// and a FIFO or device may block or never end.
bool ReadWholeFile(const fs::path& path, std::string* bytes, std::string* error) {
  std::error_code code;
  // status follows symbolic links, so a link to a regular file is accepted and a link to a
  // directory is refused below. The overload with an error code reports trouble through it instead
  // of throwing.
  const fs::file_status status = fs::status(path, code);
  if (code || !fs::exists(status)) {
    *error = "cannot read " + path.string() + ": no such file";
    return false;
  }
  // The type is tested before the file is opened, because merely opening a FIFO for reading blocks
  // until someone writes to it.
  if (!fs::is_regular_file(status)) {
    *error = "cannot read " + path.string() + ": not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path.string();
    return false;
  }
  // Replaces whatever bytes held. The stream buffer iterators copy raw bytes, so blanks, line ends
  // and zero bytes inside a prompt file survive.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

// Writes beside the target and renames, so that a failure never leaves a
// half-written file where the door looks for it.
bool WriteWholeFile(const fs::path& path, const std::string& bytes, std::string* error) {
  // The suffix is appended to the full name, so DOOR.SYS is first written as DOOR.SYS.tmp in the
  // same directory. Staying in one directory keeps the rename on one file system, where it
  // replaces the target in a single step.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a full disk may show up only here; the stream
    // must be tested after this, not before. A failed open has left the stream in a failed state
    // too, so the one test covers both.
    out.close();
    if (!out) {
      *error = "cannot write " + temporary.string();
      // A second code, because the write error is what matters to the user; a failed cleanup of
      // the temporary file changes nothing in the result.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code code;
  // An existing file at path is replaced. When path is a directory the rename fails, and the
  // caller gets the message below.
  fs::rename(temporary, path, code);
  if (code) {
    *error = "cannot write " + path.string() + ": " + code.message();
    // The code is reused for the cleanup, which overwrites it. The message above must therefore be
    // built first.
    fs::remove(temporary, code);
    return false;
  }
  return true;
}

// Accepts a whole decimal number from low to high, both included. stol throws when there are no
// digits or the number overflows a long, which counts as a plain refusal here. The value may be
// overwritten even when the result is false.
bool ParseNumber(const std::string& text, long low, long high, long* value) {
  if (text.empty())
    return false;
  std::size_t used = 0;
  try {
    *value = std::stol(text, &used, 10);
  } catch (const std::exception&) {
    return false;
  }
  // Comparing the count of characters used with the length refuses trailing text: for "12x" stol
  // stops after 2 of 3 characters. With limits 1 and 250, "250" passes and "251" does not.
  return used == text.size() && *value >= low && *value <= high;
}

// Finds the running program's own path, from which Init derives where the shipped data may lie.
// The link in /proc names the real executable even when the shell found the tool through PATH and
// argv0 is a bare name.
fs::path ToolPath(const char* argv0) {
  std::error_code code;
  fs::path self = fs::read_symlink("/proc/self/exe", code);
  if (!code)
    return self;
  // Fallback for when the link cannot be read: argv0 is taken relative to the current directory,
  // which fits a tool started by a path.
  return fs::absolute(argv0, code);
}

int Init(const Args& args, const char* argv0) {
  nb::sysop::TreeOptions options;
  bool have_directory = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--nodes" || arg == "--data") {
      if (i + 1 >= args.size())
        return UsageError(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--data") {
        options.data = value;
        continue;
      }
      long nodes = 0;
      if (!ParseNumber(value, 1, nb::kHighestNodeNumber, &nodes))
        return UsageError("--nodes must be 1 to " + std::to_string(nb::kHighestNodeNumber));
      options.nodes = static_cast<int>(nodes);
    } else if (arg == "--force") {
      options.force = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option " + arg + " for init");
    } else if (have_directory) {
      return UsageError("init takes one directory");
    } else {
      options.directory = arg;
      have_directory = true;
    }
  }
  if (!have_directory)
    return UsageError("init needs a directory");
  if (options.data.empty()) {
    const auto candidates = nb::sysop::ShippedDataCandidates(ToolPath(argv0));
    options.data = nb::sysop::FindShippedData(candidates);
    if (options.data.empty()) {
      std::string searched;
      for (const fs::path& c : candidates)
        searched += "\n  " + c.string();
      return Failure("cannot find the shipped data (NTRBPRO.DAT); looked in:" + searched +
                     "\nName the directory with --data DIR.");
    }
  }
  std::vector<fs::path> written;
  std::string error;
  if (!nb::sysop::InitTree(options, &written, &error))
    return Failure(error);
  std::error_code code;
  const fs::path tree = fs::absolute(options.directory, code).lexically_normal();
  std::cout << "Wrote " << written.size() << " files to " << tree.string() << " (data from "
            << options.data.string() << ").\n"
            << "Edit " << (tree / "NATTERBY.CFG").string()
            << " to suit; start a local session with:\n"
            << "  cd " << (tree / "node1").string() << " && natterby\n";
  return kOk;
}

int PromptsCompile(const Args& args, const char* /*argv0*/) {
  if (args.size() != 2)
    return UsageError("prompts compile takes SRC and DAT");
  std::string source;
  std::string error;
  if (!ReadWholeFile(args[0], &source, &error))
    return Failure(error);
  std::string file;
  nb::PromptSourceError bad;
  if (!nb::CompilePromptSource(source, &file, &bad)) {
    return Failure(args[0] + ":" + std::to_string(bad.line) + ": " + bad.message);
  }
  if (!WriteWholeFile(args[1], file, &error))
    return Failure(error);
  return kOk;
}

int PromptsDecompile(const Args& args, const char* /*argv0*/) {
  if (args.empty() || args.size() > 2) {
    return UsageError("prompts decompile takes DAT and an optional SRC");
  }
  std::string file;
  std::string error;
  if (!ReadWholeFile(args[0], &file, &error))
    return Failure(error);
  std::string source;
  std::vector<std::string> warnings;
  nb::PromptSourceError bad;
  if (!nb::DecompilePromptFile(file, &source, &warnings, &bad)) {
    return Failure(args[0] + ": " + bad.message);
  }
  for (const std::string& warning : warnings) {
    std::cerr << "natterby-sysop: " << args[0] << ": warning: " << warning << "\n";
  }
  if (args.size() == 1) {
    std::cout << source;
    std::cout.flush();
    return std::cout ? kOk : Failure("cannot write the source");
  }
  if (!WriteWholeFile(args[1], source, &error))
    return Failure(error);
  return kOk;
}

// What doorsys writes, as its options set it.
struct DoorSysRequest {
  TestCaller caller;
  fs::path output = "DOOR.SYS";
  bool userinfo = false;
};

// An option of doorsys, as one row drives its parsing and its help: what
// the help calls its value (null for a switch, which takes none), what it
// sets, its default as the help shows it (null for none), and how it sets
// the request from the value: empty when taken, else what the value must
// be.
struct DoorSysOption {
  const char* name;
  const char* value;
  const char* meaning;
  const char* fallback;
  std::string (*set)(DoorSysRequest& request, const std::string& value);
};

// The largest seconds left and port rate (a 32-bit number).
constexpr long kLargestNumber = 2147483647L;

template <auto field>
std::string SetText(DoorSysRequest& request, const std::string& value) {
  request.caller.*field = value;
  return {};
}

// "must be 0 to 9"; a range up to the largest number is "0 or more".
std::string RangeRefusal(long low, long high) {
  if (high < kLargestNumber)
    return "must be " + std::to_string(low) + " to " + std::to_string(high);
  return low == 0 ? "must be 0 or more" : "must be above " + std::to_string(low - 1);
}

template <auto field, long low, long high>
std::string SetNumber(DoorSysRequest& request, const std::string& value) {
  long number = 0;
  if (!ParseNumber(value, low, high, &number))
    return RangeRefusal(low, high);
  auto& set = request.caller.*field;
  set = static_cast<std::remove_reference_t<decltype(set)>>(number);
  return {};
}

std::string SetOutput(DoorSysRequest& request, const std::string& value) {
  request.output = value;
  return {};
}

std::string AlsoUserInfo(DoorSysRequest& request, const std::string& /*value*/) {
  request.userinfo = true;
  return {};
}

constexpr DoorSysOption kDoorSysOptions[] = {
    {"--name", "\"First Last\"", "caller's name (line 10)", "Test Caller",
     SetText<&TestCaller::name>},
    {"--alias", "NAME", "alias (line 36)", "none", SetText<&TestCaller::alias>},
    {"--location", "TEXT", "calling from (line 11)", "Testville", SetText<&TestCaller::location>},
    {"--node", "N", "node number 1..250 (line 4)", "1",
     SetNumber<&TestCaller::node, 1, nb::kHighestNodeNumber>},
    {"--security", "N", "security level (line 15)", "50",
     SetNumber<&TestCaller::security, 0, 65535>},
    {"--seconds", "N", "seconds left (line 18)", "3600",
     SetNumber<&TestCaller::seconds, 0, kLargestNumber>},
    {"--graphics", "MODE", "GR, NG, RIP or 7E (line 20)", "GR", SetText<&TestCaller::graphics>},
    {"--com", "N", "COM port 0..9, 0 local (line 1)", "0", SetNumber<&TestCaller::com, 0, 9>},
    {"--rate", "N", "port rate (lines 2 and 5)", "38400",
     SetNumber<&TestCaller::rate, 1, kLargestNumber>},
    {"--birth", "MM/DD/YY", "birth date (line 32)", "01/15/70", SetText<&TestCaller::birthDate>},
    {"--bbs-dir", "DIR", "directory of NATTERBY.CFG (lines 33, 34)", "current directory",
     SetText<&TestCaller::bbsDirectory>},
    {"--output", "PATH", "where to write it", "DOOR.SYS", SetOutput},
    {"--userinfo", nullptr, "also write USERINFO.DAT beside it", nullptr, AlsoUserInfo},
};

void PadTo(std::string& line, std::size_t column) {
  line.resize(std::max(line.size(), column), ' ');
}

// Where the options' lines of doorsys's usage place their parts, counted
// from 0, within a terminal's width.
constexpr std::size_t kOptionIndent = 8;
constexpr std::size_t kMeaningColumn = 30;
constexpr std::size_t kDefaultColumn = 61;
constexpr std::size_t kHelpWidth = 80;

// The options' lines of doorsys's usage: each option and its value, what it
// sets, and its default at least one blank after that, or alone on the
// next line where it would pass the width.
std::string DoorSysOptionLines() {
  std::string lines;
  for (const DoorSysOption& option : kDoorSysOptions) {
    std::string line = std::string(kOptionIndent, ' ') + option.name;
    if (option.value != nullptr)
      line += std::string(" ") + option.value;
    PadTo(line, kMeaningColumn);
    line += option.meaning;
    if (option.fallback != nullptr) {
      const std::string shown = std::string("[") + option.fallback + "]";
      if (std::max(line.size() + 1, kDefaultColumn) + shown.size() > kHelpWidth) {
        lines += line + "\n";
        line.clear();
      } else {
        line += " ";
      }
      PadTo(line, kDefaultColumn);
      line += shown;
    }
    lines += line + "\n";
  }
  return lines;
}

const DoorSysOption* FindDoorSysOption(const std::string& name) {
  for (const DoorSysOption& option : kDoorSysOptions) {
    if (name == option.name)
      return &option;
  }
  return nullptr;
}

// Sets the request from doorsys's arguments; empty, or the usage error.
std::string ReadDoorSysOptions(const Args& args, DoorSysRequest* request) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const DoorSysOption* option = FindDoorSysOption(arg);
    if (option != nullptr && option->value == nullptr) {
      option->set(*request, {});
      continue;
    }
    if (i + 1 >= args.size())
      return arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument " + arg;
    const std::string& value = args[++i];
    if (option == nullptr)
      return "unknown option " + arg + " for doorsys";
    if (const std::string refusal = option->set(*request, value); !refusal.empty())
      return arg + " " + refusal;
  }
  return {};
}

int DoorSys(const Args& args, const char* /*argv0*/) {
  DoorSysRequest request;
  std::error_code code;
  request.caller.bbsDirectory = fs::current_path(code).string() + "/";
  if (const std::string problem = ReadDoorSysOptions(args, &request); !problem.empty())
    return UsageError(problem);
  const TestCaller& caller = request.caller;
  if (const std::string problem = nb::sysop::CheckTestCaller(caller); !problem.empty()) {
    return UsageError(problem);
  }
  char today[16];
  char now[8];
  const std::time_t clock = std::time(nullptr);
  std::tm local{};
  localtime_r(&clock, &local);
  std::strftime(today, sizeof today, "%m/%d/%y", &local);
  std::strftime(now, sizeof now, "%H:%M", &local);
  std::string error;
  if (!WriteWholeFile(request.output, nb::sysop::DoorSysText(caller, today, now), &error)) {
    return Failure(error);
  }
  if (request.userinfo) {
    const fs::path info = request.output.parent_path() / "USERINFO.DAT";
    if (!WriteWholeFile(info, nb::sysop::UserInfoText(caller), &error))
      return Failure(error);
  }
  return kOk;
}

int Who(const Args& args, const char* /*argv0*/) {
  bool json = false;
  std::string directory = ".";
  bool have_directory = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError("unknown option " + arg + " for who");
    } else if (have_directory) {
      return UsageError("who takes one directory");
    } else {
      directory = arg;
      have_directory = true;
    }
  }
  nb::sysop::NodeTree tree;
  std::vector<nb::sysop::NodeStatus> nodes;
  std::string error;
  if (!nb::sysop::FindNodeTree(directory, &tree, &error) ||
      !nb::sysop::ReadNodeStatus(tree, &nodes, &error)) {
    return Failure(error);
  }
  const std::vector<nb::LiveBridge> bridges = nb::sysop::ReadBridges(tree);
  std::cout << (json ? nb::sysop::WhoJson(tree, nodes, bridges)
                     : nb::sysop::WhoText(tree, nodes, bridges));
  return kOk;
}

int Clear(const Args& args, const char* /*argv0*/) {
  if (args.empty() || args.size() > 2) {
    return UsageError("clear takes a node number and an optional directory");
  }
  long node = 0;
  if (!ParseNumber(args[0], 1, 255, &node)) {
    return UsageError("the node number must be 1 to 255");
  }
  nb::sysop::NodeTree tree;
  std::string message;
  if (!nb::sysop::FindNodeTree(args.size() == 2 ? args[1] : ".", &tree, &message)) {
    return Failure(message);
  }
  if (!nb::sysop::ClearNode(tree, static_cast<int>(node), &message)) {
    return Failure(message);
  }
  std::cout << message << "\n";
  return kOk;
}

int BroadcastCommand(const Args& args, const char* /*argv0*/) {
  if (args.empty() || args.size() > 2) {
    return UsageError("broadcast takes one text (quote it) and an optional directory");
  }
  std::string message;
  if (!nb::sysop::CheckBroadcastText(args[0], &message)) {
    return UsageError(message);
  }
  nb::sysop::NodeTree tree;
  if (!nb::sysop::FindNodeTree(args.size() == 2 ? args[1] : ".", &tree, &message) ||
      !nb::sysop::Broadcast(tree, args[0], &message)) {
    return Failure(message);
  }
  std::cout << message << "\n";
  return kOk;
}

int SpyCommand(const Args& args, const char* /*argv0*/) {
  if (args.size() > 2) {
    return UsageError("spy takes an optional node number and an optional directory");
  }
  long node = 0;
  std::string directory = ".";
  if (!args.empty() && ParseNumber(args[0], 1, 255, &node)) {
    if (args.size() == 2) {
      directory = args[1];
    }
  } else if (args.size() == 2) {
    return UsageError("the node number must be 1 to 255");
  } else if (args.size() == 1) {
    directory = args[0];
  }
  nb::sysop::NodeTree tree;
  std::string message;
  if (!nb::sysop::FindNodeTree(directory, &tree, &message)) {
    return Failure(message);
  }
  const bool watched = node != 0 ? nb::sysop::SpyOnNode(tree, static_cast<int>(node), &message)
                                 : nb::sysop::ChooseAndSpy(tree, &message);
  if (!watched) {
    return Failure(message);
  }
  std::cout << message << "\n";
  return kOk;
}

int EvacCommand(const Args& args, const char* /*argv0*/) {
  std::string directory = ".";
  bool have_directory = false;
  long wait = kEvacuationPatience;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--wait") {
      if (i + 1 == args.size() || !ParseNumber(args[i + 1], 0, kLongestEvacuationWait, &wait)) {
        return UsageError("--wait takes a number of seconds, 0 to " +
                          std::to_string(kLongestEvacuationWait));
      }
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return UsageError("unknown option " + args[i] + " for evac");
    } else if (have_directory) {
      return UsageError("evac takes one directory");
    } else {
      directory = args[i];
      have_directory = true;
    }
  }
  nb::sysop::NodeTree tree;
  std::string message;
  if (!nb::sysop::FindNodeTree(directory, &tree, &message) ||
      !nb::sysop::Evacuate(tree, std::chrono::seconds(wait), &message)) {
    return Failure(message);
  }
  std::cout << message << "\n";
  return kOk;
}

// The commands, in the order --help lists them: each with what runs it and
// its section of the help.
constexpr Command kCommands[] = {
    {"init", Init, R"(
  init DIR [--nodes N] [--force] [--data DIR]
      Lays out a ready BBS tree in DIR: NATTERBY.CFG (DATAPATH and MSGPATH
      inside DIR, NODEREC N, five example rooms), DIR/data with the prompt
      file, display files and lists, DIR/msgs for the shared node files,
      and DIR/node1 .. DIR/nodeN, each with a DOOR.SYS for a local test
      caller (COM0) and a USERINFO.DAT. N is 1 to 250, 2 if not given.
      Start a session with: cd DIR/node1 && natterby
      An existing tree is left alone unless --force is given; --force writes
      init's own files again and keeps everything else (user files, logs).
      The shipped data comes from --data DIR, else from the first of
      <tool>/../data (a build tree), <tool>/../share/natterby (an install)
      and the install prefix's share/natterby that holds NTRBPRO.DAT.
)"},
    {"prompts compile", PromptsCompile, R"(
  prompts compile SRC DAT
      Compiles the prompt source SRC into the prompt file DAT (NTRBPRO.DAT).
      Source lines: "NUMBER TEXT"; "#" starts a comment; \\ is a backslash
      and \xHH a byte; blanks at the end of a line are dropped (write a
      final blank as \x20); a text holds at most 128 bytes.
)"},
    {"prompts decompile", PromptsDecompile, R"(
  prompts decompile DAT [SRC]
      Writes the source of the prompt file DAT to SRC or standard output.
      Compiling it again gives the same file.
)"},
    {"doorsys", DoorSys, R"(
  doorsys [options]
      Writes a DOOR.SYS for a test caller.
)",
     DoorSysOptionLines},
    {"who", Who, R"(
  who [DIR] [--json]
      Lists every node of the BBS tree in DIR (where NATTERBY.CFG is; the
      current directory if not given): number, whether a running door holds
      it ("live") or its door died and left it ("ghost"), state, handle,
      channel or room, and since when. Then each IRC bridge that runs in
      the tree: the channel it bridges, its IRC channel, whether its link
      is up and how many remote people it relays. --json prints a JSON
      array of one object a node, then one a bridge.
)"},
    {"clear", Clear, R"(
  clear N [DIR]
      Blanks node N's record when its door died ("ghost" in who) and posts
      its lost connection to its channel. A live node is refused.
)"},
    {"broadcast", BroadcastCommand, R"(
  broadcast TEXT [DIR]
      Posts TEXT to every node as the sysop's broadcast, shown at once in the
      channels, the private chats and every other screen. TEXT is one
      argument (quote it), printable ASCII without "@", at most 193
      characters.
)"},
    {"spy", SpyCommand, R"(
  spy [N] [DIR]
      Watches node N's local console live on this terminal: its chat window
      and both status lines, as its local screen shows them, also when the
      BBS runs the door headless. The keys typed act as the node's local
      keyboard (F2 breaks in on the caller, F5 and F6 take or give a minute,
      F10 ends the session, typing during a break-in); Ctrl-L draws the
      screen again and Ctrl-] detaches, leaving the node as it was. Without
      N, a live list of the nodes to choose from. Only the door's user, root
      and members of the door's group (NBSPYGROUP, for the doors) may watch.
)"},
    {"evac", EvacCommand, R"(
  evac [DIR] [--wait SECONDS]
      Ends every node as the sysop's EVAC does: each caller is told and the
      door ends its session. Waits up to SECONDS (30 if not given, 0 to
      3600) for the live nodes to end and fails, naming them, if some still
      run.
)"},
};

bool AsksHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

// The word that picks one of `group`'s commands ("compile" of "prompts
// compile"), or empty when the command is not in that group.
std::string WordInGroup(const Command& command, const std::string& group) {
  const std::string name(command.name);
  if (group.empty() || name.size() <= group.size() + 1 || name.rfind(group + " ", 0) != 0)
    return {};
  return name.substr(group.size() + 1);
}

bool NamesGroup(const std::string& word) {
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [&](const Command& command) { return !WordInGroup(command, word).empty(); });
}

std::string UsageOf(const Command& command) {
  return command.usage + (command.options != nullptr ? command.options() : std::string());
}

void PrintAllHelp() {
  std::cout << kHelpIntro;
  for (const Command& command : kCommands)
    std::cout << UsageOf(command);
  std::cout << kHelpOptions;
}

// A command's section with its syntax line as the usage line.
void PrintCommandHelp(const Command& command) {
  const std::string text = UsageOf(command);
  const std::size_t syntax = text.find_first_not_of("\n ");
  std::cout << "Usage: natterby-sysop " << text.substr(syntax);
}

// --help anywhere after a command shows that command's usage (every command
// of a group for the group's word alone); a command it does not know shows
// them all.
int AnswerHelp(const Args& args) {
  std::string asked = args.empty() || AsksHelp(args[0]) ? "" : args[0];
  if (NamesGroup(asked) && args.size() > 1 && !AsksHelp(args[1]))
    asked += " " + args[1];
  bool found = false;
  for (const Command& command : kCommands) {
    if (asked == command.name || !WordInGroup(command, asked).empty()) {
      if (found)
        std::cout << "\n";
      PrintCommandHelp(command);
      found = true;
    }
  }
  if (found)
    std::cout << "\nnatterby-sysop --help lists every command.\n";
  else
    PrintAllHelp();
  return kOk;
}

// "compile or decompile"; "a, b or c".
std::string OneOf(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

// Runs the command that args name: its first word, or its first two for a
// command of a group.
int Dispatch(const Args& args, const char* argv0) {
  const std::string& word = args[0];
  const Args rest(args.begin() + 1, args.end());
  std::vector<std::string> in_group;
  for (const Command& command : kCommands) {
    if (word == command.name)
      return command.run(rest, argv0);
    const std::string second = WordInGroup(command, word);
    if (second.empty())
      continue;
    if (!rest.empty() && rest[0] == second)
      return command.run(Args(rest.begin() + 1, rest.end()), argv0);
    in_group.push_back(second);
  }
  if (in_group.empty())
    return UsageError("unknown command " + word);
  if (rest.empty())
    return UsageError(word + " needs " + OneOf(in_group));
  return UsageError("unknown " + word + " command " + rest[0]);
}

}  // namespace

static int Run(int argc, char** argv) {
  const Args args(argv + 1, argv + argc);
  if (args.empty())
    return UsageError("no command given");
  const std::string& command = args[0];
  if (command == "help" || std::any_of(args.begin(), args.end(), AsksHelp))
    return AnswerHelp(command == "help" ? Args(args.begin() + 1, args.end()) : args);
  if (command == "--version") {
    std::cout << "natterby-sysop " << NB_VERSION << "\n";
    return kOk;
  }
  return Dispatch(args, argv[0]);
}

int main(int argc, char** argv) {
  // Whatever goes wrong below ends with a message and a failure status,
  // never with an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

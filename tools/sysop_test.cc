#include <sys/stat.h>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_format.h"
#include "config/drop_file.h"
#include "config/settings.h"
#include "platform/posix/machine_id.h"
#include "platform/posix/posix_files.h"
#include "present/prompt_format.h"
#include "present/prompt_source.h"
#include "shared/bridge_file.h"
#include "shared/message_format.h"
#include "shared/node_format.h"
#include "tools/bbs_tree.h"
#include "tools/door_sys.h"
#include "util/calendar.h"
#include "util/temp_dir_testing.h"

namespace nb::sysop {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Splits text into lines without their CR LF, keeping empty lines, so "a\r\n\r\n" gives "a" and
// "". A last line that lacks CR LF fails the running test and is left out, which makes the
// callers' line counts a check of the line ends too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "line without CR LF";
    if (end == std::string::npos)
      break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Yields an empty string for a file that cannot be opened. A comparison of two files is therefore
// worth something only when one of them is known to exist.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the contents of an existing file, which the tests use to stand in for a sysop's edits.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A scratch directory, removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  // A shipped data directory as the build lays it out, CMake's own files
  // included.
  fs::path MakeShippedData() {
    // The build files placed here beside the real data let a test show that init picks out the
    // data and does not copy the whole directory.
    const fs::path data = dir_ / "shipped";
    fs::create_directories(data / "CMakeFiles");
    std::string prompts;
    PromptSourceError error;
    // The prompt file is made by the real compiler, so that the tree gets a well-formed one. Two
    // prompts are enough for that.
    EXPECT_TRUE(CompilePromptSource("125 Welcome in.\n199 More?\n", &prompts, &error));
    WriteFile(data / "NTRBPRO.DAT", prompts);
    WriteFile(data / "WELCOME.BBS", "Welcome!\r\n");
    WriteFile(data / "HELLO.BBS", "Hello!\r\n");
    WriteFile(data / "NTRBACTN.LST", "smile\r\n");
    WriteFile(data / "PROFANIT.LST", "darn\r\n");
    WriteFile(data / "Makefile", "all:\n");
    WriteFile(data / "cmake_install.cmake", "");
    return data;
  }

  // Runs the built tool and returns its exit status, or -1 when it did not end by itself, for
  // instance after a signal. The arguments are shell text: callers quote them as a user would and
  // can add redirections. Standard output and standard error land in one file, in the order
  // written, and are handed over if output is given.
  int Run(const std::string& arguments, std::string* output = nullptr) {
    const fs::path out = dir_ / "tool.out";
    const std::string command =
        std::string(NB_SYSOP_TOOL) + " " + arguments + " >" + out.string() + " 2>&1";
    const int status = std::system(command.c_str());
    if (output != nullptr)
      *output = ReadFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir dir_{"nbsysop"};
};

TEST(DoorSysTest, WritesTheLinesTheDoorReads) {
  TestCaller caller;
  caller.name = "Ada Lovelace";
  caller.alias = "Countess";
  caller.node = 7;
  caller.security = 100;
  caller.seconds = 1800;
  caller.graphics = "rip";
  caller.com = 2;
  caller.birthDate = "12/10/75";
  caller.bbsDirectory = "/srv/bbs/";
  // The date and time are passed in, not taken from the clock, so the result is the same on each
  // run.
  const std::vector<std::string> lines = Lines(DoorSysText(caller, "05/09/93", "21:04"));
  ASSERT_EQ(lines.size(), 52u);
  const std::pair<int, std::string> expected[] = {
      {1, "COM2:"},      {2, "38400"},      {4, "7"},         {5, "38400"}, {10, "Ada Lovelace"},
      {15, "100"},       {18, "1800"},      {19, "30"},       {20, "RIP"},  {32, "12/10/75"},
      {33, "/srv/bbs/"}, {34, "/srv/bbs/"}, {36, "Countess"}, {38, "Y"},
  };
  for (const auto& [line, text] : expected)
    EXPECT_EQ(lines[line - 1], text) << "line " << line;
  EXPECT_EQ(Lines(UserInfoText(caller)).size(), 18u);
}

// What the door makes of a DOOR.SYS the tool wrote.
TEST(DoorSysTest, TheDoorReadsTheTestCaller) {
  TestCaller caller;
  caller.name = "ada LOVELACE";
  caller.alias = "countess";
  caller.node = 12;
  caller.security = 90;
  caller.seconds = 2400;
  caller.graphics = "RIP";
  caller.birthDate = "12/10/75";
  caller.bbsDirectory = "/srv/bbs/";
  const std::vector<std::string> lines = Lines(DoorSysText(caller, "01/07/94", "09:05"));
  DropFile drop;
  for (std::size_t i = 0; i < lines.size(); ++i)
    drop.lines[i + 1] = lines[i];
  DeriveDropFileValues(drop, DateTime{1994, 1, 7, 9, 5, 3, 0});
  // The name went in as "ada LOVELACE" and comes back with each word capitalised, so the change of
  // case happens on the way through the door's reading.
  EXPECT_EQ(drop.callerName, "Ada Lovelace");
  EXPECT_EQ(drop.alias, "Countess");
  EXPECT_EQ(drop.node, 12);
  EXPECT_EQ(drop.security, 90);
  EXPECT_EQ(drop.timeLeft, 2400);
  EXPECT_TRUE(drop.ansiCaller);
  EXPECT_TRUE(drop.ripCaller);
  EXPECT_TRUE(drop.errorCorrecting);
  // Born on 12/10/75 and calling on 7 January 1994, the caller had the last birthday in December
  // 1993: 1993 - 1975 = 18. Subtracting the bare years would give 19.
  EXPECT_EQ(drop.age, 18);
  EXPECT_EQ(drop.Line(34), "/srv/bbs/");
}

TEST(DoorSysTest, RefusesValuesADoorSysCannotHold) {
  const struct {
    // A plain function pointer is enough, because the lambdas below capture nothing. Each one
    // spoils a single value of a default caller.
    void (*change)(TestCaller&);
    const char* says;
  } cases[] = {
      {[](TestCaller& c) { c.name = ""; }, "name"},
      {[](TestCaller& c) { c.name = "Two\nLines"; }, "line break"},
      {[](TestCaller& c) { c.node = 0; }, "node"},
      {[](TestCaller& c) { c.node = 251; }, "node"},
      {[](TestCaller& c) { c.security = 70000; }, "security"},
      {[](TestCaller& c) { c.graphics = "VT100"; }, "graphics"},
      {[](TestCaller& c) { c.com = 10; }, "COM"},
      {[](TestCaller& c) { c.birthDate = "1970-01-15"; }, "birth"},
      {[](TestCaller& c) { c.birthDate = "13/01/70"; }, "birth"},
  };
  // The untouched default must pass. Without this, the refusals below could stem from some other
  // value and prove nothing about the one changed. The node cases sit just outside the range 1 to
  // 250.
  EXPECT_EQ(CheckTestCaller(TestCaller{}), "");
  for (const auto& c : cases) {
    TestCaller caller;
    c.change(caller);
    EXPECT_THAT(CheckTestCaller(caller), HasSubstr(c.says)) << c.says;
  }
}

TEST(ConfigTextTest, KeywordsSitInTheirColumns) {
  const std::string text = ConfigText("/srv/chat", 4);
  int rooms_enabled = 0;
  bool saw_datapath = false, saw_noderec = false;
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line[0] == ';')
      continue;
    const std::string keyword = line.substr(0, 8);
    // The keyword, then only blanks up to column 8.
    if (const std::size_t blank = keyword.find(' '); blank != std::string::npos) {
      EXPECT_EQ(keyword.find_first_not_of(' ', blank), std::string::npos) << line;
    }
    if (line.size() > 8) {
      EXPECT_EQ(line[8], ' ') << line;
      const bool directory = line.rfind("DATAPATH", 0) == 0 || line.rfind("MSGPATH", 0) == 0;
      if (!directory) {
        EXPECT_LE(line.size() - 9, config_file::kValueWidth) << line;
      }
    }
    if (line.rfind("DATAPATH", 0) == 0) {
      saw_datapath = true;
      EXPECT_EQ(line.substr(9), "/srv/chat/data/");
    }
    if (line.rfind("NODEREC", 0) == 0) {
      saw_noderec = true;
      EXPECT_EQ(line.substr(9), "4");
    }
    if (line.size() == 8 && line.substr(2) == "ENABLE")
      ++rooms_enabled;
  }
  EXPECT_TRUE(saw_datapath);
  EXPECT_TRUE(saw_noderec);
  EXPECT_EQ(rooms_enabled, 5);
}

// What the door makes of the tree's NATTERBY.CFG.
TEST(ConfigTextTest, TheDoorReadsTheExampleConfiguration) {
  // The same lines are parsed twice, with 50 and with 100, to show that the sysop flag follows
  // from the second argument and not from the text.
  const std::vector<std::string> lines = Lines(ConfigText("/srv/chat", 4));
  const Settings caller = ParseConfiguration(lines, 50);
  // The parser returns the path in capitals although ConfigText wrote it in small letters.
  EXPECT_EQ(caller.dataPath, "/SRV/CHAT/DATA/");
  EXPECT_EQ(caller.msgPath, "/SRV/CHAT/MSGS/");
  EXPECT_EQ(caller.nodeRecords, 4);
  EXPECT_EQ(caller.msgRecords, 100);
  EXPECT_EQ(caller.streamLength, 256);
  EXPECT_TRUE(caller.useProfanity);
  EXPECT_FALSE(caller.joinMenu);
  EXPECT_FALSE(caller.privateProfanity);
  EXPECT_EQ(caller.dailyLineLimit, -1);
  EXPECT_FALSE(caller.isSysop);
  EXPECT_TRUE(ParseConfiguration(lines, 100).isSysop);
  EXPECT_EQ(caller.questions[0], "Where did you grow up?");
  EXPECT_EQ(caller.questions[4], "What do you do for fun?");

  const char* titles[] = {"The Lounge", "Over Thirty", "Ladies Lounge", "Teen Corner", "Sysop Den"};
  const char* keywords[] = {"LOUNGE", "THIRTY", "LADIES", "TEENS", "SYSOPS"};
  for (int r = 0; r < 5; ++r) {
    EXPECT_TRUE(caller.rooms[r].enabled) << r;
    EXPECT_EQ(caller.rooms[r].title, titles[r]);
    EXPECT_EQ(caller.rooms[r].keyword, keywords[r]);
    EXPECT_FALSE(caller.rooms[r].forceEnter);
    EXPECT_FALSE(caller.rooms[r].stay);
  }
  EXPECT_EQ(caller.rooms[1].minAge, 30);
  EXPECT_EQ(caller.rooms[2].gender, 2);
  EXPECT_EQ(caller.rooms[3].minAge, 13);
  EXPECT_EQ(caller.rooms[3].maxAge, 19);
  EXPECT_EQ(caller.rooms[4].minSecurity, 100);
  // This caller is let into rooms 251 and 252. The refusals for 253, 254 and 255 line up with the
  // limits checked just above: the gender of rooms[2], the ages 13 to 19 of rooms[3] and the
  // security of 100 for rooms[4].
  const RoomCaller adult{40, 50, 1, 0};
  EXPECT_TRUE(RoomAccessAllowed(caller, adult, 251));
  EXPECT_TRUE(RoomAccessAllowed(caller, adult, 252));
  EXPECT_FALSE(RoomAccessAllowed(caller, adult, 253));
  EXPECT_FALSE(RoomAccessAllowed(caller, adult, 254));
  EXPECT_FALSE(RoomAccessAllowed(caller, adult, 255));
}

TEST(ConfigTextTest, DirectoriesAreAbsoluteAndMayBeLong) {
  EXPECT_EQ(DirectoryValue("/srv/chat", "msgs"), "/srv/chat/msgs/");
  const std::string deep = "/home/somebody/bbs/natterby/tree";
  // The CR LF on both sides pins the whole line, so a shortened path or extra text after it would
  // fail.
  EXPECT_THAT(ConfigText(deep, 2), HasSubstr("\r\nDATAPATH " + deep + "/data/\r\n"));
}

TEST(TestCallerTest, EveryNodeHasItsOwnCaller) {
  std::vector<std::string> names;
  for (int node = 1; node <= 250; ++node)
    names.push_back(TestCallerName(node));
  // Sorting brings equal names together, so comparing neighbours is enough to find a duplicate
  // among the 250.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// A tree whose node file has a live node 1 (this test holds its lock, as
// its door would), a ghost on node 2 and nobody on node 3, both written on
// this machine by doors that hold their locks.
class WhoTest : public ScratchDir {
 protected:
  void SetUp() override {
    const fs::path data = MakeShippedData();
    ASSERT_EQ(Run("init " + Tree().string() + " --nodes 3 --data " + data.string()), 0);
    std::string nodes;
    for (const char* name : {"Ann Arbor", "Gus Ghost", ""}) {
      NodeRecord record;
      if (*name != '\0') {
        record.userName = name;
        record.set_session_state(SessionState::InChannel);
        record.enteredAt = TimeStamp{DayNumber(6, 1, 2026), 3600};
        record.writerMarks = kWriterHoldsLock;
        record.writerMachine = HostMachineId();
      }
      const NodeBytes bytes = EncodeNodeRecord(record);
      nodes.append(bytes.begin(), bytes.end());
    }
    WriteFile(Tree() / "msgs/NTRBNODE.DTA", nodes);
    WriteFile(Tree() / "msgs/NTRBMSGS.DTA", std::string(100 * kMessageRecordSize, '\0'));
    holder_ = open((Tree() / "msgs/NTRBNODE.DTA").c_str(), O_RDWR);
    ASSERT_GE(holder_, 0);
    struct flock record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    record.l_len = 256;
    ASSERT_EQ(fcntl(holder_, F_OFD_SETLK, &record), 0);
  }
  void TearDown() override { close(holder_); }
  fs::path Tree() { return dir_ / "bbs"; }
  std::string Record(int node) {
    std::string bytes(256, '\0');
    EXPECT_EQ(pread(holder_, bytes.data(), bytes.size(), (node - 1) * 256), 256);
    return bytes;
  }
  void WriteRecord(int node, const NodeRecord& record) {
    const NodeBytes bytes = EncodeNodeRecord(record);
    EXPECT_EQ(pwrite(holder_, bytes.data(), bytes.size(), (node - 1) * 256), 256);
  }

  // The descriptor that keeps node 1 live. It must stay open for the whole test; -1 marks it as
  // not opened.
  int holder_ = -1;
};

TEST_F(WhoTest, ListsLiveNodesGhostsAndOfflineOnes) {
  std::string output;
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("   1  live   in channel                 Ann Arbor\n"
                                "             main channel                    "
                                "2026-01-06 01:00:00\n   2  ghost  in channel                 "
                                "Gus Ghost\n"))
      << output;
  EXPECT_THAT(output, HasSubstr("\n   3         offline\n")) << output;

  ASSERT_EQ(Run("who --json " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output,
              HasSubstr("{\"node\": 1, \"state\": \"in channel\", \"held\": \"live\", "
                        "\"handle\": \"Ann Arbor\", \"channel\": 0, \"where\": \"main channel\", "
                        "\"since\": \"2026-01-06 01:00:00\", \"pid\": " +
                        std::to_string(getpid()) + "},"))
      << output;
  EXPECT_THAT(output, HasSubstr("{\"node\": 2, \"state\": \"in channel\", \"held\": \"ghost\""));
  EXPECT_THAT(output,
              HasSubstr("{\"node\": 3, \"state\": \"offline\", \"held\": null, \"handle\": \"\", "
                        "\"channel\": null, \"where\": null, \"since\": null, \"pid\": null}\n]"))
      << output;
}

// A clock for a bridge file that this test writes as a bridge would.
class StillClock : public Clock {
 public:
  DateTime Now() override { return DateTime{}; }
  void PauseMs(int) override {}
};

// Each IRC bridge that runs is listed after the nodes, by the lock it holds
// on its channel's slot; one that has gone is not.
TEST_F(WhoTest, ListsEachLiveBridgeAndHowManyItRelays) {
  std::string output;
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, Not(HasSubstr("Bridge")));
  PosixFileSystem files([](const std::string&) { return std::string(); });
  StillClock clock;
  Settings settings;
  settings.msgPath = (Tree() / "msgs").string() + "/";
  auto bridge = std::make_unique<BridgeFile>(files, clock, HostMachineId(), settings);
  BridgeSlot slot;
  slot.channel = 0;
  slot.tag = "Harbour";
  slot.ircChannel = "#harbour\x1b[2J";
  ASSERT_EQ(bridge->ClaimSlot(slot).claim, BridgeFile::Claim::kHeld);
  std::vector<RemotePerson> people(2);
  people[0].displayName = "Ann of Harbour";
  people[1].displayName = "Bob of IRC";
  std::size_t listed = 0;
  ASSERT_EQ(bridge->ReplacePeople(0, people, &listed), 0);
  ASSERT_EQ(bridge->SetLinkUp(0, true), 0);

  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("\nBridge  Link  Relays  IRC channel\n"
                                "        Where                           Tag\n"
                                "main    up         2  #harbour[2J\n"
                                "        main channel                    Harbour\n"))
      << output;
  ASSERT_EQ(Run("who --json " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("\"pid\": null},\n  {\"bridge\": \"main\", \"channel\": 0, "
                                "\"where\": \"main channel\", \"irc_channel\": \"#harbour[2J\", "
                                "\"tag\": \"Harbour\", \"link\": \"up\", \"relays\": 2, "
                                "\"pid\": " +
                                std::to_string(getpid()) + "}\n]"))
      << output;

  bridge.reset();  // its lock goes with its open file
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, Not(HasSubstr("Bridge")));
}

// The sysop's terminal is UTF-8: a name's CP437 letters are shown as their
// glyphs, one column each, and the JSON stays UTF-8.
TEST_F(WhoTest, AccentedNamesAreShownAsTheirGlyphs) {
  NodeRecord record;
  record.userName = "Jos\x82 M\x81ller";
  record.set_session_state(SessionState::InChannel);
  record.enteredAt = TimeStamp{DayNumber(6, 1, 2026), 3600};
  record.writerMarks = kWriterHoldsLock;
  record.writerMachine = HostMachineId();
  const NodeBytes bytes = EncodeNodeRecord(record);
  ASSERT_EQ(pwrite(holder_, bytes.data(), bytes.size(), 2 * 256), 256);
  std::string output;
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output,
              HasSubstr("   3  ghost  in channel                 Jos\u00E9 M\u00FCller\n"
                        "             main channel                    2026-01-06 01:00:00\n"))
      << output;
  ASSERT_EQ(Run("who --json " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("\"handle\": \"Jos\u00E9 M\u00FCller\"")) << output;
  ASSERT_EQ(Run("clear 3 " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("node 3 cleared: Jos\u00E9 M\u00FCller has lost the connection"));
}

// Every field at its longest still fits an 80-column terminal.
TEST_F(WhoTest, EveryRowFitsEightyColumns) {
  const std::string title(30, 'T');
  std::string config = ReadFile(Tree() / "NATTERBY.CFG");
  config.replace(config.find("The Lounge"), 10, title);
  WriteFile(Tree() / "NATTERBY.CFG", config);
  NodeRecord record;
  record.userName = std::string(25, 'U');
  record.set_session_state(SessionState::PrivateChat);
  record.chatPartner = 255;
  record.channel = kFirstRoomChannel;
  record.enteredAt = TimeStamp{DayNumber(31, 12, 2026), 86399};
  const NodeBytes bytes = EncodeNodeRecord(record);
  ASSERT_EQ(pwrite(holder_, bytes.data(), bytes.size(), 256), 256);

  std::string output;
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("private chat with node 255  " + record.userName + "\n"));
  EXPECT_THAT(output, HasSubstr(title + "  2026-12-31 23:59:59\n")) << output;
  std::istringstream rows(output);
  for (std::string row; std::getline(rows, row);) {
    EXPECT_LE(row.size(), 80u) << row;
  }
}

TEST_F(WhoTest, ClearRefusesALiveNodeAndClearsAGhostOnce) {
  std::string output;
  const std::string live = Record(1);
  EXPECT_EQ(Run("clear 1 " + Tree().string(), &output), 1);
  EXPECT_THAT(output, HasSubstr("node 1 is live (process " + std::to_string(getpid()) + ")"))
      << output;
  EXPECT_EQ(Record(1), live);

  ASSERT_EQ(Run("clear 2 " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("node 2 cleared: Gus Ghost has lost the connection"));
  EXPECT_EQ(Record(2), std::string(256, '\0'));
  const std::string ring = ReadFile(Tree() / "msgs/NTRBMSGS.DTA");
  MessageBytes slot;
  std::copy_n(ring.begin() + kMessageRecordSize, kMessageRecordSize, slot.begin());
  EXPECT_EQ(DecodeMessageRecord(slot).type, MsgDropped);
  EXPECT_EQ(DecodeMessageRecord(slot).fromName, "Gus Ghost");

  EXPECT_EQ(Run("clear 2 " + Tree().string(), &output), 1);
  EXPECT_THAT(output, HasSubstr("node 2 is not in use")) << output;
  EXPECT_EQ(Run("clear 4 " + Tree().string(), &output), 1);
  EXPECT_THAT(output, HasSubstr("node 4 is not in the node file")) << output;
  EXPECT_EQ(Run("clear x " + Tree().string(), &output), 2);
  EXPECT_EQ(Run("who " + (dir_ / "nowhere").string(), &output), 1);
  EXPECT_THAT(output, HasSubstr("no NATTERBY.CFG in")) << output;
}

// An older door's caller and a caller of another machine's door: neither
// record's lock tells whether its door runs. NETLOCKS says the other
// machine's would; clear takes both, and posts no departure that a door
// which died before its blank had posted already.
TEST_F(WhoTest, RecordsThatCannotBeJudgedAreSaidSoAndClearStillTakesThem) {
  NodeRecord older;
  older.userName = "Olga Older";
  older.set_session_state(SessionState::InChannel);
  older.enteredAt = TimeStamp{DayNumber(6, 1, 2026), 3600};
  NodeRecord remote = older;
  remote.userName = "Rita Remote";
  remote.writerMarks = kWriterHoldsLock;
  remote.writerMachine = HostMachineId() ^ 1;
  WriteRecord(2, older);
  WriteRecord(3, remote);

  std::string output;
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("   1  live   in channel                 Ann Arbor")) << output;
  EXPECT_THAT(output, HasSubstr("   2  older  in channel                 Olga Older")) << output;
  EXPECT_THAT(output, HasSubstr("   3  other  in channel                 Rita Remote")) << output;
  EXPECT_THAT(output, HasSubstr("older: node 2 was written by a door that holds no lock on it"));
  EXPECT_THAT(output, HasSubstr("other: node 3 runs on another machine, whose locks this one "
                                "does not see\n"));
  ASSERT_EQ(Run("who --json " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("\"held\": \"older\", \"handle\": \"Olga Older\"")) << output;
  EXPECT_THAT(output, HasSubstr("\"held\": \"other\", \"handle\": \"Rita Remote\"")) << output;

  std::ofstream(Tree() / "NATTERBY.CFG", std::ios::app) << "NETLOCKS\r\n";
  ASSERT_EQ(Run("who " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("   3  ghost  in channel                 Rita Remote")) << output;
  EXPECT_THAT(output, Not(HasSubstr("other:"))) << output;

  ASSERT_EQ(Run("clear 2 " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("node 2 cleared: Olga Older has lost the connection"));
  EXPECT_EQ(Record(2), std::string(256, '\0'));

  // Rita's lost connection is in the ring already, from a door that died
  // before its blank.
  std::string ring = ReadFile(Tree() / "msgs/NTRBMSGS.DTA");
  MessageRecord told;
  told.type = MsgDropped;
  told.fromName = "Rita Remote";
  told.text = GhostDepartureText(3, remote);
  const MessageBytes slot = EncodeMessageRecord(told);
  MessageHeader header;
  header.nextSlot = 3;
  const MessageBytes head = EncodeMessageHeader(header);
  ring.replace(2 * kMessageRecordSize, kMessageRecordSize, std::string(slot.begin(), slot.end()));
  ring.replace(0, kMessageRecordSize, std::string(head.begin(), head.end()));
  WriteFile(Tree() / "msgs/NTRBMSGS.DTA", ring);
  ASSERT_EQ(Run("clear 3 " + Tree().string(), &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("node 3 cleared: Rita Remote has lost the connection"));
  EXPECT_EQ(Record(3), std::string(256, '\0'));
  EXPECT_EQ(ReadFile(Tree() / "msgs/NTRBMSGS.DTA"), ring);
}

// The ring's first slot, where the first post goes.
MessageRecord FirstSlot(const fs::path& ring_path) {
  const std::string ring = ReadFile(ring_path);
  MessageBytes slot;
  std::copy_n(ring.begin() + kMessageRecordSize, kMessageRecordSize, slot.begin());
  return DecodeMessageRecord(slot);
}

TEST_F(WhoTest, BroadcastRefusesWhatNoCallerCouldTypeAndPostsTheRest) {
  // Kept for comparison after the refusals, to show that none of them wrote to the ring.
  const std::string ring = ReadFile(Tree() / "msgs/NTRBMSGS.DTA");
  std::string output;
  const std::string tree = " " + Tree().string();
  // The arguments as shell text, with the status expected. In the bell case the shell runs printf
  // to produce the control byte; the accented letter is two bytes outside ASCII; 194 characters is
  // one more than allowed. The last usage errors come from the number of arguments: three, then
  // none.
  const std::pair<std::string, int> refused[] = {
      {"''" + tree, 2},
      {"'   '" + tree, 2},
      {"'a@0C@b'" + tree, 2},
      {"\"$(printf 'bell\\007')\"" + tree, 2},
      {"'caf\xc3\xa9'" + tree, 2},
      {std::string(194, 'x') + tree, 2},
      {"'one' two" + tree, 2},
      {"", 2},
      // Unquoted words: the second is taken for the directory.
      {"two words", 1},
  };
  for (const auto& [arguments, status] : refused) {
    EXPECT_EQ(Run("broadcast " + arguments, &output), status) << arguments;
    EXPECT_THAT(output, HasSubstr("natterby-sysop: ")) << arguments;
  }
  EXPECT_EQ(ReadFile(Tree() / "msgs/NTRBMSGS.DTA"), ring);

  ASSERT_EQ(Run("broadcast 'The board goes down in five minutes.' " + Tree().string(), &output), 0)
      << output;
  // Only node 1 is held, so it alone is named, although node 2 still has a record with a user.
  EXPECT_THAT(output, HasSubstr("broadcast posted to live nodes 1"));
  const MessageRecord posted = FirstSlot(Tree() / "msgs/NTRBMSGS.DTA");
  EXPECT_EQ(posted.type, MsgBroadcast);
  EXPECT_EQ(posted.text, "The board goes down in five minutes.");
}

TEST_F(WhoTest, EvacPostsTheEvacuationAndNamesTheNodesThatOutlastIt) {
  std::string output;
  EXPECT_EQ(Run("evac " + Tree().string() + " --wait x", &output), 2);
  EXPECT_EQ(Run("evac " + Tree().string() + " --wait 3601", &output), 2);
  EXPECT_EQ(Run("evac " + Tree().string() + " " + Tree().string(), &output), 2);
  // The first slot is still zero, so the three usage errors above were found before anything was
  // posted.
  EXPECT_EQ(FirstSlot(Tree() / "msgs/NTRBMSGS.DTA").type, 0);

  // This test holds node 1 and does not end.
  EXPECT_EQ(Run("evac " + Tree().string() + " --wait 0", &output), 1);
  EXPECT_THAT(output, HasSubstr("evacuation posted, but nodes 1 still run after 0 seconds"));
  // The failure concerns the waiting alone; the order itself stands in the ring.
  EXPECT_EQ(FirstSlot(Tree() / "msgs/NTRBMSGS.DTA").type, MsgEvacuate);

  // With the ring gone there is nowhere to post, and the tool must say so instead of reporting
  // nodes that still run.
  fs::remove(Tree() / "msgs/NTRBMSGS.DTA");
  EXPECT_EQ(Run("evac " + Tree().string(), &output), 1);
  EXPECT_THAT(output, HasSubstr("the evacuation could not be posted")) << output;
}

TEST_F(WhoTest, SpyRefusesWhatItCannotWatch) {
  std::string output;
  const std::string tree = " " + Tree().string();
  // Input comes from /dev/null, so the tool has no terminal even when the tests are started from
  // one. Node 4 is still refused for its number, which shows that the node is checked before the
  // terminal.
  EXPECT_EQ(Run("spy 4" + tree + " </dev/null", &output), 1);
  EXPECT_THAT(output, HasSubstr("node 4 is not in the node file")) << output;
  EXPECT_EQ(Run("spy 1" + tree + " </dev/null", &output), 1);
  EXPECT_THAT(output, HasSubstr("spy needs a terminal")) << output;
  // Both are usage errors: with two arguments the first must be a number, and three are too many.
  // Neither gets as far as looking for a tree.
  EXPECT_EQ(Run("spy x y", &output), 2);
  EXPECT_EQ(Run("spy 1 2 3", &output), 2);
}

using InitTest = ScratchDir;

TEST_F(InitTest, LaysOutAWholeTree) {
  TreeOptions options;
  options.directory = dir_ / "bbs";
  options.nodes = 3;
  options.data = MakeShippedData();
  std::vector<fs::path> written;
  std::string error;
  ASSERT_TRUE(InitTree(options, &written, &error)) << error;

  const fs::path tree = dir_ / "bbs";
  EXPECT_TRUE(fs::is_directory(tree / "msgs"));
  for (const char* name :
       {"NTRBPRO.DAT", "WELCOME.BBS", "HELLO.BBS", "NTRBACTN.LST", "PROFANIT.LST"}) {
    EXPECT_EQ(ReadFile(tree / "data" / name), ReadFile(options.data / name)) << name;
  }
  // The shipped directory holds these as well, so their absence shows that init chose what to
  // copy.
  EXPECT_FALSE(fs::exists(tree / "data" / "Makefile"));
  EXPECT_FALSE(fs::exists(tree / "data" / "CMakeFiles"));
  EXPECT_THAT(ReadFile(tree / "NATTERBY.CFG"), HasSubstr("NODEREC  3\r\n"));
  std::vector<std::string> callers;
  for (int node = 1; node <= 3; ++node) {
    const fs::path node_dir = tree / ("node" + std::to_string(node));
    const std::vector<std::string> lines = Lines(ReadFile(node_dir / "DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[0], "COM0:");
    EXPECT_EQ(lines[3], std::to_string(node));
    EXPECT_EQ(lines[33], tree.string() + "/");
    callers.push_back(lines[9]);
    EXPECT_EQ(Lines(ReadFile(node_dir / "USERINFO.DAT")).size(), 18u);
  }
  EXPECT_NE(callers[0], callers[1]);
  EXPECT_NE(callers[1], callers[2]);
  EXPECT_FALSE(fs::exists(tree / "node4"));
  // One configuration, five data files, and a DOOR.SYS and USERINFO.DAT for each of three nodes:
  // 12 in all.
  EXPECT_EQ(written.size(), 1u + 5u + 6u);
}

TEST_F(InitTest, LeavesAnExistingTreeAloneWithoutForce) {
  TreeOptions options;
  options.directory = dir_ / "bbs";
  options.data = MakeShippedData();
  std::vector<fs::path> written;
  std::string error;
  ASSERT_TRUE(InitTree(options, &written, &error)) << error;

  const fs::path config = dir_ / "bbs" / "NATTERBY.CFG";
  // A file that init does not write itself. It stands for the sysop's own data, which must outlive
  // --force.
  const fs::path users = dir_ / "bbs" / "data" / "NTRBUSER.DTA";
  WriteFile(config, "edited by the sysop");
  WriteFile(users, "callers' profiles");
  // Emptied, so that the check below shows that the refused call added nothing.
  written.clear();
  EXPECT_FALSE(InitTree(options, &written, &error));
  EXPECT_THAT(error, HasSubstr("--force")) << error;
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(ReadFile(config), "edited by the sysop");

  options.force = true;
  ASSERT_TRUE(InitTree(options, &written, &error)) << error;
  // With force the configuration is written anew and the edit is lost, while the user file next to
  // the shipped data is kept.
  EXPECT_NE(ReadFile(config), "edited by the sysop");
  EXPECT_EQ(ReadFile(users), "callers' profiles");
}

TEST_F(InitTest, RefusesBadOptions) {
  TreeOptions options;
  options.directory = dir_ / "bbs";
  // Each step puts right the fault of the one before, so every refusal has its own cause: no data,
  // then no nodes, then a plain file where the tree should go.
  options.data = dir_ / "nothing-here";
  std::vector<fs::path> written;
  std::string error;
  EXPECT_FALSE(InitTree(options, &written, &error));
  EXPECT_THAT(error, HasSubstr("NTRBPRO.DAT"));
  options.data = MakeShippedData();
  options.nodes = 0;
  EXPECT_FALSE(InitTree(options, &written, &error));
  WriteFile(dir_ / "plainfile", "x");
  options.nodes = 1;
  options.directory = dir_ / "plainfile";
  EXPECT_FALSE(InitTree(options, &written, &error));
  EXPECT_THAT(error, HasSubstr("not a directory"));
}

// The directory value starts in column 10, so character 29 of a path
// stands in column 39. A blank there or just after it would end the value
// the door reads; a blank earlier is read as written.
TEST_F(InitTest, RefusesATreePathTheConfigurationCannotHold) {
  // With the value starting in column 10, blanks at positions 29, 30 and 12 stand in columns 39,
  // 40 and 22. The first two must be refused and the last accepted.
  for (std::size_t blank : {29u, 30u, 12u}) {
    SCOPED_TRACE(blank);
    std::string path = "/tmp/nb" + std::to_string(getpid()) + "-";
    // Pads with x or cuts, so that the path is exactly blank characters long. The blank that
    // starts " tree" then falls on that position, whatever the length of the process number.
    path.resize(blank, 'x');
    path += " tree";
    TreeOptions options;
    options.directory = path;
    options.data = MakeShippedData();
    std::vector<fs::path> written;
    std::string error;
    const bool done = InitTree(options, &written, &error);
    if (blank < 29) {
      EXPECT_TRUE(done) << error;
      EXPECT_THAT(ReadFile(fs::path(path) / "NATTERBY.CFG"),
                  HasSubstr("DATAPATH " + path + "/data/"));
    } else {
      EXPECT_FALSE(done);
      EXPECT_THAT(error, HasSubstr("column 39")) << error;
      EXPECT_TRUE(written.empty());
      // The refusal has to come before the directory is made, not after half a tree is laid out.
      EXPECT_FALSE(fs::exists(path));
    }
    // These paths lie outside the scratch directory, so TearDown would not remove them.
    fs::remove_all(path);
  }
}

TEST(ShippedDataTest, BuildTreeComesBeforeTheInstalledShareDirectory) {
  // Both places are reached from the directory above the tool's own: build/tools/natterby-sysop
  // leads to build/data and build/share/natterby. The paths need not exist, as only the order is
  // tested.
  const auto candidates = ShippedDataCandidates("/opt/nb/build/tools/natterby-sysop");
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], fs::path("/opt/nb/build/data"));
  EXPECT_EQ(candidates[1], fs::path("/opt/nb/build/share/natterby"));
}

using ToolTest = ScratchDir;

TEST_F(ToolTest, PromptsRoundTripThroughTheTool) {
  const fs::path dat = dir_ / "NTRBPRO.DAT";
  const fs::path back = dir_ / "back.txt";
  const fs::path again = dir_ / "again.DAT";
  ASSERT_EQ(Run("prompts compile " + std::string(NB_SAMPLE_PROMPTS) + " " + dat.string()), 0);
  // The file has room for 200 records of fixed size, however many prompts the source gives.
  EXPECT_EQ(fs::file_size(dat), 200u * kPromptRecordSize);
  ASSERT_EQ(Run("prompts decompile " + dat.string() + " " + back.string()), 0);
  ASSERT_EQ(Run("prompts compile " + back.string() + " " + again.string()), 0);
  EXPECT_EQ(ReadFile(again), ReadFile(dat));
  std::string shown;
  ASSERT_EQ(Run("prompts decompile " + dat.string(), &shown), 0);
  // Run captures standard error as well, so this equality also shows that no warning was printed.
  EXPECT_EQ(shown, ReadFile(back));
}

TEST_F(ToolTest, BadSourceNamesFileAndLine) {
  const fs::path source = dir_ / "bad.txt";
  const fs::path dat = dir_ / "NTRBPRO.DAT";
  // Stands for a prompt file in use, to be found unchanged after the failed compile.
  WriteFile(dat, "old file");
  WriteFile(source, "# texts\n2 fine\nthree wrong\n");
  std::string output;
  EXPECT_EQ(Run("prompts compile " + source.string() + " " + dat.string(), &output), 1);
  EXPECT_THAT(output, HasSubstr(source.string() + ":3: ")) << output;
  EXPECT_EQ(ReadFile(dat), "old file");
  EXPECT_EQ(Run("prompts compile " + (dir_ / "missing.txt").string() + " " + dat.string(), &output),
            1);
  EXPECT_THAT(output, HasSubstr("cannot read")) << output;
}

TEST_F(ToolTest, BadPathsGetAMessageAndAFailureStatus) {
  const fs::path data = MakeShippedData();
  const fs::path good = dir_ / "good.txt";
  WriteFile(good, "1 one\n");
  const fs::path dat = dir_ / "OK.DAT";
  ASSERT_EQ(Run("prompts compile " + good.string() + " " + dat.string()), 0);
  const fs::path directory = dir_ / "a-directory";
  fs::create_directories(directory);
  const fs::path fifo = dir_ / "a-fifo";
  // Nobody writes to this FIFO. A tool that opened it for reading would hang, so a finished run is
  // part of the proof.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path file = dir_ / "a-file";
  WriteFile(file, "x");
  const std::string missing_dir = (dir_ / "no" / "such" / "dir").string();
  // Paths that fail in different ways: sources that are directories, pipes or endless devices,
  // targets that are directories or lie in a missing one, and plain files where init expects a
  // directory. Each must give status 1 and a message.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"prompts compile " + directory.string() + " " + dat.string(), "not a regular file"},
      {"prompts compile " + fifo.string() + " " + dat.string(), "not a regular file"},
      {"prompts compile " + good.string() + " " + directory.string(), "cannot write"},
      {"prompts compile " + good.string() + " " + missing_dir + "/X.DAT", "cannot write"},
      {"prompts decompile " + directory.string(), "not a regular file"},
      {"prompts decompile /dev/zero", "not a regular file"},
      {"prompts decompile " + dat.string() + " " + directory.string(), "cannot write"},
      {"doorsys --output " + directory.string(), "cannot write"},
      {"doorsys --output " + missing_dir + "/DOOR.SYS", "cannot write"},
      {"init " + file.string() + " --data " + data.string(), "natterby-sysop: "},
      {"init " + (dir_ / "t").string() + " --data " + file.string(), "natterby-sysop: "},
  };
  for (const auto& c : cases) {
    std::string output;
    const int status = Run(c.arguments, &output);
    EXPECT_EQ(status, 1) << c.arguments << "\n" << output;
    EXPECT_THAT(output, HasSubstr(c.message)) << c.arguments << "\n" << output;
  }
}

TEST_F(ToolTest, DoorSysFromOptions) {
  const fs::path out = dir_ / "node5" / "DOOR.SYS";
  fs::create_directories(out.parent_path());
  ASSERT_EQ(Run("doorsys --name 'Grace Hopper' --alias Amazing --node 5 --security 90 "
                "--seconds 600 --graphics NG --com 1 --birth 12/09/06 --bbs-dir /srv/bbs "
                "--userinfo --output " +
                out.string()),
            0);
  const std::vector<std::string> lines = Lines(ReadFile(out));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[9], "Grace Hopper");
  EXPECT_EQ(lines[19], "NG");
  // The directory from --bbs-dir arrives without an added slash.
  EXPECT_EQ(lines[33], "/srv/bbs");
  EXPECT_TRUE(fs::exists(out.parent_path() / "USERINFO.DAT"));
  std::string output;
  // The limit is 250, so this is a usage error with status 2, and the message names the option at
  // fault.
  EXPECT_EQ(Run("doorsys --node 300 --output " + out.string(), &output), 2);
  EXPECT_THAT(output, HasSubstr("--node"));
}

// Every way the tool names a node stops where the door's nodes stop.
TEST_F(ToolTest, NodeNumbersEndWhereTheDoorsNodesEnd) {
  const std::string highest = std::to_string(kHighestNodeNumber);
  const std::string past = std::to_string(kHighestNodeNumber + 1);
  TestCaller caller;
  caller.node = kHighestNodeNumber;
  EXPECT_EQ(CheckTestCaller(caller), "");
  caller.node = kHighestNodeNumber + 1;
  EXPECT_EQ(CheckTestCaller(caller), "the node number must be 1 to " + highest);
  TreeOptions options;
  options.directory = dir_ / "bbs";
  options.data = MakeShippedData();
  options.nodes = kHighestNodeNumber + 1;
  std::vector<fs::path> written;
  std::string error;
  EXPECT_FALSE(InitTree(options, &written, &error));
  EXPECT_EQ(error, "the number of nodes must be 1 to " + highest);
  std::string output;
  EXPECT_EQ(Run("doorsys --node " + highest + " --output " + (dir_ / "DOOR.SYS").string()), 0);
  EXPECT_EQ(Run("doorsys --node " + past, &output), 2);
  EXPECT_THAT(output, HasSubstr("--node must be 1 to " + highest + "\n")) << output;
  EXPECT_EQ(Run("init " + (dir_ / "t").string() + " --nodes " + past, &output), 2);
  EXPECT_THAT(output, HasSubstr("--nodes must be 1 to " + highest + "\n")) << output;
}

// doorsys's options come from one table too: its refusals name the option
// and its range, and its help lines up what each sets and its default.
TEST_F(ToolTest, DoorSysOptionsAndTheirHelpComeFromOneTable) {
  const std::string out = " --output " + (dir_ / "DOOR.SYS").string();
  const struct {
    std::string arguments;
    std::string message;  // the usage error, or empty for none
  } cases[] = {
      {"--security 65536", "--security must be 0 to 65535"},
      {"--com 10", "--com must be 0 to 9"},
      {"--seconds -1", "--seconds must be 0 or more"},
      {"--seconds 2147483648", "--seconds must be 0 or more"},
      {"--rate 0", "--rate must be above 0"},
      {"--node x", "--node must be 1 to " + std::to_string(kHighestNodeNumber)},
      {"--graphics XX", "the graphics mode must be GR, NG, RIP or 7E"},
      {"--frob x", "unknown option --frob for doorsys"},
      {"stray value", "unknown option stray for doorsys"},
      {"stray", "unexpected argument stray"},
      {"--name", "--name needs a value"},
      {"--userinfo --userinfo", ""},
      {"--security 65535 --seconds 2147483647 --rate 1 --com 9", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    const bool last = c.arguments == "stray" || c.arguments == "--name";
    const int status = Run("doorsys " + c.arguments + (last ? "" : out), &output);
    EXPECT_EQ(status, c.message.empty() ? 0 : 2) << output;
    EXPECT_EQ(output.substr(0, output.find('\n')),
              c.message.empty() ? "" : "natterby-sysop: " + c.message);
  }
  std::string help;
  ASSERT_EQ(Run("doorsys --help", &help), 0);
  // A default at its column; one after a meaning that fills its own; one
  // on a line of its own where it would pass 80 columns; a switch.
  const std::string shown[] = {
      "        --name \"First Last\"   caller's name (line 10)        [Test Caller]\n",
      "        --com N               COM port 0..9, 0 local (line 1) [0]\n",
      "        --bbs-dir DIR         directory of NATTERBY.CFG (lines 33, 34)\n" +
          std::string(61, ' ') + "[current directory]\n",
      "        --userinfo            also write USERINFO.DAT beside it\n",
  };
  for (const std::string& lines : shown) {
    EXPECT_THAT(help, HasSubstr("\n" + lines)) << help;
  }
}

TEST_F(ToolTest, InitFindsDataAndRefusesASecondTime) {
  const fs::path data = MakeShippedData();
  const fs::path tree = dir_ / "bbs";
  std::string output;
  ASSERT_EQ(Run("init " + tree.string() + " --nodes 2 --data " + data.string(), &output), 0)
      << output;
  EXPECT_THAT(output, HasSubstr("node1")) << output;
  EXPECT_TRUE(fs::exists(tree / "node2" / "DOOR.SYS"));
  // The same directory again without --force: a failure with status 1, not a usage error, as the
  // command line is well formed.
  EXPECT_EQ(Run("init " + tree.string() + " --data " + data.string(), &output), 1);
  EXPECT_THAT(output, HasSubstr("--force")) << output;
  EXPECT_EQ(Run("--help", &output), 0);
  EXPECT_THAT(output, HasSubstr("prompts compile"));
  EXPECT_EQ(Run("frobnicate", &output), 2);
}

// One table names the commands for both the dispatch and the help: every
// command is reached by its name, and its help by --help after it.
TEST_F(ToolTest, CommandsAndTheirHelpComeFromOneTable) {
  const std::string every = "natterby-sysop --help lists every command.\n";
  const struct {
    std::string arguments;
    int status;
    std::string opens;  // how the output begins
    std::string holds;
    std::string lacks;
  } cases[] = {
      {"", 2, "natterby-sysop: no command given", "--help", ""},
      {"frobnicate", 2, "natterby-sysop: unknown command frobnicate", "", ""},
      {"prompts", 2, "natterby-sysop: prompts needs compile or decompile", "", ""},
      {"prompts frob", 2, "natterby-sysop: unknown prompts command frob", "", ""},
      {"prompts compile", 2, "natterby-sysop: prompts compile takes SRC and DAT", "", ""},
      {"prompts decompile", 2, "natterby-sysop: prompts decompile takes DAT", "", ""},
      {"clear", 2, "natterby-sysop: clear takes a node number", "", ""},
      {"evac --frob", 2, "natterby-sysop: unknown option --frob for evac", "", ""},
      {"doorsys --frob x", 2, "natterby-sysop: unknown option --frob for doorsys", "", ""},
      {"--help", 0, "Usage: natterby-sysop COMMAND ...", "  evac [DIR] [--wait SECONDS]\n", every},
      {"help frob", 0, "Usage: natterby-sysop COMMAND ...", "  prompts compile SRC DAT\n", every},
      {"help clear", 0, "Usage: natterby-sysop clear N [DIR]", every, "  who"},
      {"who --json --help", 0, "Usage: natterby-sysop who [DIR] [--json]", every, "  clear"},
      {"prompts --help", 0, "Usage: natterby-sysop prompts compile SRC DAT",
       "\nUsage: natterby-sysop prompts decompile DAT [SRC]\n", "  init"},
      {"prompts decompile -h", 0, "Usage: natterby-sysop prompts decompile DAT [SRC]", every,
       "prompts compile"},
      {"doorsys --help", 0, "Usage: natterby-sysop doorsys [options]", "--userinfo", "  spy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    EXPECT_EQ(Run(c.arguments, &output), c.status) << output;
    EXPECT_EQ(output.substr(0, c.opens.size()), c.opens) << output;
    EXPECT_THAT(output, HasSubstr(c.holds)) << output;
    if (!c.lacks.empty()) {
      EXPECT_THAT(output, Not(HasSubstr(c.lacks))) << output;
    }
  }
}

}  // namespace
}  // namespace nb::sysop

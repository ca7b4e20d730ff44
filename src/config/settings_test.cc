#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/drop_file.h"
#include "log/local_writer.h"
#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/testing/fake_platform.h"
#include "util/format.h"

namespace nb {
namespace {

// A configuration line with the keyword in columns 1-8 and the value from
// column 10.
std::string Line(const std::string& keyword, const std::string& value = "") {
  // The resize pads a short keyword with blanks to nine columns, so that "MSGREC" is followed by
  // three blanks and the value starts in column 10. A keyword of more than nine characters would
  // be cut here.
  std::string line = keyword;
  line.resize(9, ' ');
  return line + value;
}

// Level 10 stands in where the caller's level has no bearing on the result; the MAXLINES and SYSOP
// tests pass their own, because those lines act by level.
Settings Parse(const std::vector<std::string>& lines, int security = 10) {
  return ParseConfiguration(lines, security);
}

TEST(ParseConfigurationTest, OnlyUseprofGivesEveryDefaultAndTheFilter) {
  const Settings s = Parse({"USEPROF"});
  EXPECT_TRUE(s.useProfanity);
  EXPECT_EQ(s.dataPath, "C:\\");
  EXPECT_EQ(s.msgPath, "C:\\");
  EXPECT_EQ(s.msgRecords, 100);
  EXPECT_EQ(s.nodeRecords, 10);
  EXPECT_EQ(s.streamLength, 256);
  EXPECT_FALSE(s.noAlias || s.noAlias2 || s.noSexualPreference || s.noChangeGender ||
               s.noChangePreference || s.privateProfanity || s.messageConfirm || s.joinMenu ||
               s.noLog || s.locksShared || s.isSysop);
  EXPECT_EQ(s.dailyLineLimit, -1);
  EXPECT_EQ(s.linesLeft, -1);
  for (const std::string& question : s.questions) {
    EXPECT_EQ(question, "");
  }
  for (const RoomRecord& room : s.rooms) {
    EXPECT_FALSE(room.enabled);
    EXPECT_EQ(room.title, "Static Room");
    EXPECT_EQ(room.keyword, "STATIC");
    EXPECT_EQ(room.minAge, 0);
    EXPECT_EQ(room.maxAge, 255);
    EXPECT_EQ(room.minSecurity, 0);
    EXPECT_EQ(room.maxSecurity, 65535);
  }
}

TEST(ParseConfigurationTest, KeywordsInAnyCaseSetEveryFlag) {
  const Settings s = Parse({"noalias", "NoAlias2", "nospref", "NOXGEND", "noxspref", "useprof",
                            "prvprof", "msgon", "joinmenu", "nolog  ", "NetLocks"});
  EXPECT_TRUE(s.noAlias && s.noAlias2 && s.noSexualPreference && s.noChangeGender &&
              s.noChangePreference && s.useProfanity && s.privateProfanity && s.messageConfirm &&
              s.joinMenu && s.noLog && s.locksShared);
}

TEST(ParseConfigurationTest, RingSizesAreCorrectedAfterReading) {
  struct Case {
    std::vector<std::string> lines;
    int msgRecords, nodeRecords, streamLength;
  };
  // The two sizes are corrected differently. A MSGREC below 10 goes back to the default, so 5
  // gives 100 and not 10, while a STRMLEN above 4096 is held at that limit, so 9000 gives 4096.
  // The third row pins the edges: 10 and 4096 themselves stay as they are.
  const Case cases[] = {
      {{Line("msgrec", "5"), Line("strmlen", "9000")}, 100, 10, 4096},
      // The correction looks at the last value, not each line's.
      {{Line("MSGREC", "500"), Line("MSGREC", "9")}, 100, 10, 256},
      {{Line("MSGREC", "10"), Line("STRMLEN", "4096")}, 10, 10, 4096},
      // Not numbers read as 0; NODEREC and STRMLEN are kept as read.
      {{Line("NODEREC", "x"), Line("STRMLEN", "0"), Line("MSGREC", "lots")}, 100, 0, 0},
      {{Line("NODEREC", "  250")}, 100, 250, 256},
  };
  for (const Case& c : cases) {
    const Settings s = Parse(c.lines);
    EXPECT_EQ(s.msgRecords, c.msgRecords) << c.lines[0];
    EXPECT_EQ(s.nodeRecords, c.nodeRecords) << c.lines[0];
    EXPECT_EQ(s.streamLength, c.streamLength) << c.lines[0];
  }
}

TEST(ParseConfigurationTest, DirectoriesGetTheirSeparatorAndMayBeLong) {
  struct Case {
    std::string value, expected;
  };
  // The added separator follows the path's own style: a slash after /srv/bbs/Chat, a backslash
  // after D:\CHAT and also after a name with no separator at all. A bare "D:" gets none, since a
  // separator would turn the drive's current directory into its root. In the long rows the path
  // has 33 characters and so runs from column 10 to column 42, three past the usual end; in the
  // row ending in X, 14 characters and 16 blanks fill the 30 columns and the X falls in column 40.
  const Case cases[] = {
      {"D:\\CHAT", "D:\\CHAT\\"},
      {"D:", "D:"},
      {"D:\\CHAT\\   ", "D:\\CHAT\\"},
      // Upper case like every value; the host finds directories in any case.
      {"/srv/bbs/Chat", "/SRV/BBS/CHAT/"},
      {"c:\\bbs\\chat", "C:\\BBS\\CHAT\\"},
      // A value from column 11 keeps its leading blank.
      {" C:\\CHAT", " C:\\CHAT\\"},
      // Longer than the value columns: a path that fills column 39 and goes
      // on without a blank runs to the next blank.
      {"/srv/bbs/natterby/shared/messages", "/SRV/BBS/NATTERBY/SHARED/MESSAGES/"},
      {"/srv/bbs/natterby/shared/messages ; all nodes", "/SRV/BBS/NATTERBY/SHARED/MESSAGES/"},
      // A comment after column 39, as files for the 30 columns have it.
      {"/srv/bbs/msgs/                ; all nodes", "/SRV/BBS/MSGS/"},
      {"/srv/bbs/msgs/" + std::string(16, ' ') + "X", "/SRV/BBS/MSGS/"},
      // Column 39 blank: the value ends there even with text right after.
      {std::string(29, 'A') + " ;comment", std::string(29, 'A') + "\\"},
  };
  for (const Case& c : cases) {
    // Both keywords get the same value, one in capitals and one in small letters, so the two
    // directories are held to the same rules.
    const Settings s = Parse({Line("DATAPATH", c.value), Line("msgpath", c.value)});
    EXPECT_EQ(s.dataPath, c.expected) << c.value;
    EXPECT_EQ(s.msgPath, c.expected) << c.value;
  }
  // A directory name of 16 letters is kept whole and not shortened to the eight of a DOS file
  // name.
  EXPECT_EQ(Parse({Line("DATAPATH", "C:\\ABCDEFGHIJKLMNOP")}).dataPath, "C:\\ABCDEFGHIJKLMNOP\\");
}

TEST(ParseConfigurationTest, ValuesAreColumnsTenToThirtyNine) {
  // Column 9 is never read; the value ends at column 39.
  const std::string thirtyOne = "What is your favourite colour?X";
  // The colon sits in column 9 and must not show up in the question. The question itself fills 30
  // characters up to its question mark, so the X is the 31st, in column 40, and is dropped.
  // Trailing blanks go, but the two blanks inside the third value stay.
  const Settings s = Parse({"REG1    :" + thirtyOne, "REG2     Hobby   ", "REG3     two  words"});
  EXPECT_EQ(s.questions[0], thirtyOne.substr(0, 30));
  EXPECT_EQ(s.questions[1], "Hobby");
  EXPECT_EQ(s.questions[2], "two  words");
}

TEST(ParseConfigurationTest, QuestionsKeepTheirCaseAndOnlyDigitsOneToFive) {
  // REG12 must not be taken for REG1 with something after it: the whole keyword has to match. REG2
  // comes twice to show that the later line replaces the earlier one. The number n fills
  // questions[n - 1], so reg5 lands in the last element, with its leading blank kept.
  const Settings s =
      Parse({Line("REG1", "Your Favourite Band?"), Line("reg5", " Pets?"), Line("REG6", "ignored"),
             Line("REG0", "ignored"), Line("REGX", "ignored"), Line("REG12", "ignored"),
             Line("REG2", "first"), Line("REG2", "Second wins")});
  EXPECT_EQ(s.questions[0], "Your Favourite Band?");
  EXPECT_EQ(s.questions[1], "Second wins");
  EXPECT_EQ(s.questions[2], "");
  EXPECT_EQ(s.questions[3], "");
  EXPECT_EQ(s.questions[4], " Pets?");
}

TEST(ParseConfigurationTest, MaxLinesActsOnlyForTheCallersLevel) {
  // Each line holds a level and a count, parted by a comma or a blank. A caller of level 20 takes
  // the 100 of the second line, one of level 10 the 50 of the first, and one of level 30 matches
  // neither and stays unlimited.
  const std::vector<std::string> lines = {"MAXLINES 10,50", "maxlines 20 100"};
  const Settings level20 = Parse(lines, 20);
  EXPECT_EQ(level20.dailyLineLimit, 100);
  EXPECT_EQ(level20.linesLeft, 100);
  EXPECT_EQ(Parse(lines, 10).dailyLineLimit, 50);
  const Settings level30 = Parse(lines, 30);
  EXPECT_EQ(level30.dailyLineLimit, -1);
  EXPECT_EQ(level30.linesLeft, -1);
  // Blanks and commas mixed; counts beyond 16 bits or negative.
  EXPECT_EQ(Parse({"MAXLINES , 20 ,, 7"}, 20).dailyLineLimit, 7);
  // The limit is a 16-bit signed field, so 99999 is held at 32767; stored without that it would
  // wrap to another number.
  EXPECT_EQ(Parse({"MAXLINES 20 99999"}, 20).dailyLineLimit, 32767);
  // A negative count ends up as -1, the value for no limit, and so does not leave the caller with
  // a debt of lines.
  EXPECT_EQ(Parse({"MAXLINES 20 -5"}, 20).linesLeft, -1);
}

TEST(ParseConfigurationTest, PostRateSetsTheBurstAndItsSeconds) {
  const struct {
    std::vector<std::string> lines;
    int burst, seconds;
    bool noted;  // the value did not read: one line for the activity log
  } cases[] = {
      {{}, 5, 3, false},
      {{"POSTRATE 10 4"}, 10, 4, false},
      {{"postrate ,8,, 2"}, 8, 2, false},
      {{"POSTRATE 0"}, 0, 3, false},
      {{"POSTRATE 7"}, 7, 3, false},
      {{"POSTRATE 99999 99999"}, 1000, 3600, false},
      {{"POSTRATE 10 4", "POSTRATE 0"}, 0, 4, false},
      // Typos keep the limit as it stood.
      {{"POSTRATE abc"}, 5, 3, true},
      {{"POSTRATE 5/3"}, 5, 3, true},
      {{"POSTRATE -5 3"}, 5, 3, true},
      {{"POSTRATE"}, 5, 3, true},
      {{"POSTRATE -4 -2"}, 5, 3, true},
      {{"POSTRATE x y"}, 5, 3, true},
      {{"POSTRATE 8 x"}, 5, 3, true},
      {{"POSTRATE 8 0"}, 5, 3, true},
      {{"POSTRATE 8 2 9"}, 5, 3, true},
      {{"POSTRATE 10 4", "POSTRATE oops"}, 10, 4, true},
  };
  for (const auto& c : cases) {
    const std::string where = c.lines.empty() ? "" : c.lines.back();
    const Settings s = Parse(c.lines, 10);
    EXPECT_EQ(s.postBurst, c.burst) << where;
    EXPECT_EQ(s.postSeconds, c.seconds) << where;
    ASSERT_EQ(s.unreadLines.size(), c.noted ? 1u : 0u) << where;
    if (c.noted) {
      EXPECT_EQ(s.unreadLines[0].rfind("POSTRATE \"", 0), 0u) << s.unreadLines[0];
      EXPECT_NE(s.unreadLines[0].find("stays " + std::to_string(c.burst) + " lines in " +
                                      std::to_string(c.seconds) + " seconds"),
                std::string::npos)
          << s.unreadLines[0];
    }
  }
}

TEST(ParseConfigurationTest, BacklogIsANumberOfLinesWithinItsRange) {
  const struct {
    std::vector<std::string> lines;
    int backlog;
  } cases[] = {
      {{}, 10},
      {{Line("BACKLOG", "0")}, 0},
      {{Line("BACKLOG", "25")}, 25},
      {{Line("BACKLOG", "99999999999")}, 10},
      {{Line("BACKLOG", "5000")}, kMostBacklogLines},
      {{Line("BACKLOG", "-3")}, 0},
      {{Line("BACKLOG", "lots")}, 10},
      {{Line("BACKLOG", "")}, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.lines, 10).backlogLines, c.backlog) << (c.lines.empty() ? "" : c.lines[0]);
  }
  // The activity log hears of a value that is no number.
  EXPECT_EQ(Parse({Line("BACKLOG", "lots")}).unreadLines.size(), 1u);
  EXPECT_EQ(Parse({Line("BACKLOG", "-3")}).unreadLines.size(), 0u);
}

TEST(ParseConfigurationTest, SysopLinesMakeEachOfTheirLevelsSysop) {
  const std::vector<std::string> lines = {Line("SYSOP", "100"), Line("sysop", "255")};
  // The level has to equal one of the SYSOP lines. The second line adds a level and does not
  // replace the first, unlike a repeated REG or MSGREC line.
  EXPECT_TRUE(Parse(lines, 100).isSysop);
  EXPECT_TRUE(Parse(lines, 255).isSysop);
  EXPECT_FALSE(Parse(lines, 99).isSysop);
  // Level 0 can be named like any other, which is why a value that cannot be read must not count
  // as 0 here, as it does for MSGREC.
  EXPECT_TRUE(Parse({Line("SYSOP", "0")}, 0).isSysop);
  // A value that is no number names nobody, not the callers of level 0.
  EXPECT_FALSE(Parse({Line("SYSOP", "l00")}, 0).isSysop);
  EXPECT_FALSE(Parse({"SYSOP"}, 0).isSysop);
}

TEST(ParseConfigurationTest, RoomKeywordsFillTheirRoom) {
  const Settings s = Parse({
      Line("R2TITLE", "The Lounge"),
      Line("r2keywrd", "Lounge"),
      Line("R2ENABLE"),
      Line("R2FENTER"),
      Line("R2FSTAY"),
      Line("R2MINAGE", "18"),
      Line("R2MAXAGE", "99"),
      Line("R2MINSEC", "20"),
      Line("R2MAXSEC", "500"),
      Line("R2ACTION", "lounge.act"),
      Line("R2HELLO", "lounge"),
      Line("R2PROF"),
      Line("R5TITLE", "Fifth Room With A Very Long Title Here"),
      Line("R5KEYWRD", "KEYWORDTOOLONG"),
  });
  // Room 2 is channel 252, element 1 of the rooms array. Title and keyword keep the case they were
  // typed in, while the two file names are put in capitals. The flag keywords need no value: their
  // presence sets them.
  const RoomRecord& room = *s.Room(252);
  EXPECT_TRUE(room.enabled);
  EXPECT_EQ(room.title, "The Lounge");
  EXPECT_EQ(room.keyword, "Lounge");
  EXPECT_TRUE(room.forceEnter);
  EXPECT_TRUE(room.stay);
  EXPECT_EQ(room.minAge, 18);
  EXPECT_EQ(room.maxAge, 99);
  EXPECT_EQ(room.minSecurity, 20);
  EXPECT_EQ(room.maxSecurity, 500);
  EXPECT_EQ(room.actionList, "LOUNGE.ACT");
  EXPECT_EQ(room.welcomeFile, "LOUNGE");
  EXPECT_TRUE(room.profanityAllowed);
  // The title is cut at 30 characters and the keyword at 10, the lengths that RoomRecord gives for
  // them.
  EXPECT_EQ(s.Room(255)->title, "Fifth Room With A Very Long Ti");
  EXPECT_EQ(s.Room(255)->keyword, "KEYWORDTOO");
  EXPECT_FALSE(s.Room(251)->enabled);
  EXPECT_EQ(s.Room(251)->title, "Static Room");
}

TEST(ParseConfigurationTest, RoomDigitsOutsideOneToFiveAreIgnored) {
  // R1TITLEX fills all eight keyword columns and is still not R1TITLE, so a rule name must match
  // to its end. R1 alone names a room but no rule. None of these lines may touch a neighbouring
  // room, hence the loop over all five.
  const Settings s = Parse({Line("R6TITLE", "Six"), Line("R0ENABLE"), Line("RXTITLE", "Letter"),
                            Line("R TITLE", "Blank"), Line("R1TITLEX", "Misspelt"), Line("R1")});
  for (int channel = kFirstRoomChannel; channel <= kLastRoomChannel; ++channel) {
    EXPECT_FALSE(s.Room(channel)->enabled);
    EXPECT_EQ(s.Room(channel)->title, "Static Room");
  }
  // 250 and 256 lie directly beside the room channels, so an index that is off by one would show
  // here as a record instead of nullptr.
  EXPECT_EQ(s.Room(250), nullptr);
  EXPECT_EQ(s.Room(256), nullptr);
}

TEST(ParseConfigurationTest, RoomNumbersOutOfRangeAreHeldAtTheirLimits) {
  // The limits are those of the fields. Without them 300 would wrap to 44 in the 8-bit age and
  // 70000 to 4464 in the 16-bit level, and a wide-open room would turn into a narrow one. Text
  // reads as 0, so "old" leaves a highest age of 0. A dollar sign marks a hexadecimal number, so
  // $FF is 255.
  const Settings s =
      Parse({Line("R1MINAGE", "-5"), Line("R1MAXAGE", "300"), Line("R1MINSEC", "-1"),
             Line("R1MAXSEC", "70000"), Line("R2MAXAGE", "old"), Line("R2MAXSEC", "$FF")});
  EXPECT_EQ(s.rooms[0].minAge, 0);
  EXPECT_EQ(s.rooms[0].maxAge, 255);
  EXPECT_EQ(s.rooms[0].minSecurity, 0);
  EXPECT_EQ(s.rooms[0].maxSecurity, 65535);
  EXPECT_EQ(s.rooms[1].maxAge, 0);
  EXPECT_EQ(s.rooms[1].maxSecurity, 255);
}

TEST(ParseConfigurationTest, GenderAndPreferenceTakeTheFirstLetter) {
  struct Case {
    std::string value;
    int gender, preference;
  };
  // Each value is tried for both keywords. "bi" means something only as a preference, so the
  // gender stays 0, any. In " F" the first character is the blank, which is not skipped, and the
  // result is 0 for both.
  const Case cases[] = {
      {"female", 2, 2}, {"Male", 1, 1}, {"bi", 0, 3}, {"x", 0, 0}, {" F", 0, 0}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    const Settings s = Parse({Line("R1GENDER", c.value), Line("R1SPREF", c.value)});
    EXPECT_EQ(s.rooms[0].gender, c.gender) << c.value;
    EXPECT_EQ(s.rooms[0].preference, c.preference) << c.value;
  }
}

TEST(ParseConfigurationTest, HostileLinesNeverCrash) {
  std::string binary;
  for (int i = 0; i < 256; ++i) {
    binary += static_cast<char>(i);
  }
  // The lines cover overlong input, a list of separators without a number, bytes above 127, NUL
  // bytes within the columns, and lines that end before the keyword or the value does.
  const std::vector<std::string> lines = {
      std::string(10000, 'X'),
      "DATAPATH " + std::string(10000, 'a'),
      "MAXLINES" + std::string(10000, ','),
      "REG1     " + std::string(10000, '\xff'),
      binary,
      std::string(9, '\0') + "junk",
      "",
      "R",
      "R1TITLE",
  };
  const Settings s = Parse(lines);
  // Directories may run past column 39, but not without end: the 10000 letters come back as at
  // most 256 characters, separator included.
  EXPECT_LE(s.dataPath.size(), 256u);
  // Bytes above 127 pass through unchanged, and the cut at 30 counts bytes.
  EXPECT_EQ(s.questions[0], std::string(30, '\xff'));
  // A title keyword without a value clears the title; it does not leave "Static Room" in place.
  EXPECT_EQ(s.rooms[0].title, "");
}

TEST(RoomAccessAllowedTest, ChecksEveryRule) {
  // Room 1 carries the gender, age and level rules, room 2 only a preference rule, and room 3 has
  // a title but is never enabled. The settings are not const because the end of the test switches
  // the preference rule off.
  Settings settings = Parse({
      Line("R1ENABLE"),
      Line("R1GENDER", "female"),
      Line("R1MINAGE", "18"),
      Line("R1MAXAGE", "30"),
      Line("R1MINSEC", "10"),
      Line("R1MAXSEC", "100"),
      Line("R2ENABLE"),
      Line("R2SPREF", "bi"),  //
      Line("R3TITLE", "Closed"),
  });
  const RoomCaller woman{.age = 25, .security = 50, .gender = 2, .preference = 1};
  struct Case {
    const char* what;
    RoomCaller caller;
    int channel;
    bool allowed;
  };
  // The callers are given as age, security, gender and preference. Each row for room 251 changes
  // at most one value of the first caller, so a failing row points at a single rule. Ages 18 and
  // 30 and level 10 are let in: the limits belong to the range. Gender 0, unknown, does not
  // satisfy a room that asks for one.
  const Case cases[] = {
      {"all rules met", woman, 251, true},
      {"male", {25, 50, 1, 1}, 251, false},
      {"gender unknown", {25, 50, 0, 1}, 251, false},
      {"lowest age", {18, 50, 2, 1}, 251, true},
      {"too young", {17, 50, 2, 1}, 251, false},
      {"highest age", {30, 50, 2, 1}, 251, true},
      {"too old", {31, 50, 2, 1}, 251, false},
      {"lowest level", {25, 10, 2, 1}, 251, true},
      {"level too low", {25, 9, 2, 1}, 251, false},
      {"level too high", {25, 101, 2, 1}, 251, false},
      {"bi room, bi caller", {25, 50, 1, 3}, 252, true},
      {"bi room, other caller", woman, 252, false},
      {"room not enabled", woman, 253, false},
      {"main channel", woman, 0, false},
      {"node channel", woman, 250, false},
      {"beyond the rooms", woman, 256, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoomAccessAllowed(settings, c.caller, c.channel), c.allowed) << c.what;
  }
  // The same caller was refused room 252 in the table above, and the switch is the only change
  // between the two results.
  settings.noSexualPreference = true;
  EXPECT_TRUE(RoomAccessAllowed(settings, woman, 252)) << "NOSPREF drops the preference rule";
  EXPECT_FALSE(RoomAccessAllowed(settings, {25, 50, 1, 1}, 251)) << "but not the gender rule";
}

TEST(RoomAccessAllowedTest, NosprefFromTheFileDropsThePreferenceRule) {
  // Preference 2 does not match the room's 3, and no other rule is set, so the first refusal can
  // come only from the preference. NOSPREF is added as the last line and still frees a room
  // described before it.
  const std::vector<std::string> lines = {Line("R1ENABLE"), Line("R1SPREF", "Bi")};
  const RoomCaller straight{.age = 40, .security = 10, .gender = 1, .preference = 2};
  EXPECT_FALSE(RoomAccessAllowed(Parse(lines), straight, 251));
  std::vector<std::string> withNospref = lines;
  withNospref.push_back("NOSPREF");
  EXPECT_TRUE(RoomAccessAllowed(Parse(withNospref), straight, 251));
}

class ReadConfigurationTest : public ::testing::Test {
 protected:
  ReadConfigurationTest() {
    drop_.lines[15] = "100";
    host_.SetEnv("NBDRIVE_C", "/c");
  }

  Settings Read() { return ReadConfiguration(host_, local_, drop_); }

  // The host has to be declared before the writer, which keeps a reference to it and is built from
  // it.
  FakePlatform host_;
  LocalWriter local_{host_};
  DropFile drop_;
};

TEST_F(ReadConfigurationTest, ReadsTheFileInTheDirectoryOfLine34) {
  struct Case {
    const char* directory;
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"C:\\BBS", "C:\\BBS\\NATTERBY.CFG", "C:\\BBS\\NATTERBY.CFG"},
      {"C:\\BBS\\", "C:\\BBS\\NATTERBY.CFG", "C:\\BBS\\NATTERBY.CFG"},
      {"/srv/bbs/", "/srv/bbs/natterby.cfg", "/srv/bbs/NATTERBY.CFG"},
      {"/srv/bbs", "/srv/bbs/Natterby.Cfg", "/srv/bbs/NATTERBY.CFG"},
  };
  for (const Case& c : cases) {
    // Each row gets a new host, so that the files and the screen rows of the row before cannot
    // satisfy its checks.
    FakePlatform host;
    host.SetEnv("NBDRIVE_C", "/c");  // so that the default C:\\ is no root
    LocalWriter local(host);
    // One line ends in CR LF and the other in LF alone; both endings have to be accepted in the
    // same file.
    host.files().SetFile(c.stored, "SYSOP    100\r\nMSGREC   50\n");
    drop_.lines[34] = c.directory;
    const Settings settings = ReadConfiguration(host, local, drop_);
    EXPECT_TRUE(settings.isSysop) << c.directory;
    EXPECT_EQ(settings.msgRecords, 50) << c.directory;
    // The comparison takes in the full 80 columns, so text left after the name would fail it too.
    EXPECT_EQ(host.console().ScreenRow(1),
              PadRight("Opening Configuration File: " + std::string(c.shown), 80, ' '));
  }
}

TEST_F(ReadConfigurationTest, ComparesTheLevelAsRead) {
  host_.files().SetFile("/bbs/NATTERBY.CFG", "SYSOP    65535\nMAXLINES 65535 5\n");
  drop_.lines[34] = "/bbs/";
  // The text 99999 does not fit the 16-bit value, which holds 65535. Comparing that value with the
  // lines would make this caller a sysop with 5 lines a day; comparing the text's own number
  // matches neither line.
  drop_.lines[15] = "99999";
  drop_.security = 65535;  // what the node record keeps of it
  const Settings settings = Read();
  EXPECT_FALSE(settings.isSysop);
  EXPECT_EQ(settings.dailyLineLimit, -1);
}

TEST_F(ReadConfigurationTest, DirectoriesThatNameTheRootAreRefused) {
  struct Case {
    const char* file;
    const char* drive;  // NBDRIVE_C, or nothing
    const char* shown;  // empty: accepted
  };
  // An empty file leaves both directories at C:\, which is the root when no NBDRIVE_C maps it;
  // DATAPATH is checked first and so is the one named. A path counts by where it leads, so
  // /chat/.. is refused as well, and is shown in capitals with its added separator. Relative names
  // are accepted.
  const Case cases[] = {
      {"", "", "DATAPATH is C:\\, the root directory (/): set DATAPATH in /bbs/NATTERBY.CFG"},
      {"NOLOG\n", "", "DATAPATH is C:\\, the root directory (/)"},
      {"DATAPATH /chat\n", "", "MSGPATH is C:\\, the root directory (/): set MSGPATH in"},
      {"DATAPATH /\nMSGPATH  /msgs\n", "", "DATAPATH is /, the root directory (/)"},
      {"DATAPATH /chat/..\nMSGPATH  /msgs\n", "", "DATAPATH is /CHAT/../, the root directory"},
      {"DATAPATH D:\\\nMSGPATH  /msgs\n", "", "DATAPATH is D:\\, the root directory (/)"},
      {"", "/srv/bbs", ""},
      {"DATAPATH /chat\nMSGPATH  /msgs\n", "", ""},
      {"DATAPATH chat\nMSGPATH  msgs\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakePlatform host;
    if (*c.drive != '\0') {
      host.SetEnv("NBDRIVE_C", c.drive);
    }
    LocalWriter local(host);
    host.files().SetFile("/bbs/NATTERBY.CFG", c.file);
    drop_.lines[34] = "/bbs";
    bool stopped = false;
    try {
      ReadConfiguration(host, local, drop_);
    } catch (const StopProgram& stop) {
      stopped = true;
      EXPECT_FALSE(stop.error().pending()) << "a normal end";
    }
    // An empty expected text marks a row that must be accepted, so the outcome is compared both
    // ways: a missing stop fails as well as an unexpected one.
    EXPECT_EQ(stopped, *c.shown != '\0');
    if (stopped) {
      // Row 1 holds the opening line, so the refusal stands in row 2. Only its beginning is
      // compared, which lets most rows leave out the advice at the end.
      EXPECT_EQ(host.console().ScreenRow(2).substr(0, std::string(c.shown).size()), c.shown);
    }
  }
}

TEST_F(ReadConfigurationTest, AnUnmappedDriveIsNamedWithTheWayToMapIt) {
  struct Case {
    const char* line34;
    const char* file;  // NATTERBY.CFG, at /GEN/ (drive X: dropped)
    const char* shown;
  };
  const Case cases[] = {
      {"x:\\GEN\\", nullptr,
       "DOOR.SYS line 34 is x:\\GEN\\, on drive X: that no NBDRIVE_X maps; set NBDRIVE_X"},
      {"/bbs", "DATAPATH Q:\\DATA\\\nMSGPATH  /msgs\n",
       "DATAPATH is Q:\\DATA\\, on drive Q: that no NBDRIVE_Q maps; set NBDRIVE_Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line34);
    FakePlatform host;
    LocalWriter local(host);
    // MSGPATH points to a directory that exists, so that DATAPATH alone can cause the stop.
    host.files().AddDirectory("/msgs");
    if (c.file != nullptr) {
      host.files().SetFile("/bbs/NATTERBY.CFG", c.file);
    }
    drop_.lines[34] = c.line34;
    try {
      ReadConfiguration(host, local, drop_);
      // ADD_FAILURE records the failure and goes on to the screen check and the next row, where
      // FAIL would leave the whole test.
      ADD_FAILURE() << "the program did not stop";
    } catch (const StopProgram& stop) {
      EXPECT_FALSE(stop.error().pending()) << "a normal end";
    }
    EXPECT_EQ(host.console().ScreenRow(2).substr(0, std::string(c.shown).size()), c.shown);
  }
  // Where the drive's directory is there without a mapping, it is used.
  FakePlatform host;
  LocalWriter local(host);
  host.files().SetFile("/GEN/NATTERBY.CFG", "DATAPATH /chat\nMSGPATH  /msgs\n");
  drop_.lines[34] = "X:\\GEN\\";
  // DATAPATH can come out as /CHAT/ only if the file under /GEN was found and read, so this also
  // proves that the drive letter was dropped.
  EXPECT_EQ(ReadConfiguration(host, local, drop_).dataPath, "/CHAT/");
}

TEST_F(ReadConfigurationTest, MissingFileStopsWithCodeTwoAfterTheOpeningLine) {
  // The directory exists, so the file itself is the only thing missing and the code is the one for
  // a file not found.
  host_.files().AddDirectory("/bbs");
  drop_.lines[34] = "/bbs";
  try {
    Read();
    FAIL() << "the program did not stop";
  } catch (const StopProgram& stop) {
    // Here the error is pending, unlike the refusals of a directory, which end the program
    // normally.
    EXPECT_TRUE(stop.error().pending());
    EXPECT_EQ(stop.error().code, dos::kFileNotFound);
  }
  // The 45 characters are 28 of message and 17 of file name. They must be on the screen although
  // the read failed, so that the sysop sees which file was tried.
  EXPECT_EQ(host_.console().ScreenRow(1).substr(0, 45),
            "Opening Configuration File: /bbs/NATTERBY.CFG");
}

TEST_F(ReadConfigurationTest, UnreadableFileStopsWithItsCode) {
  host_.files().SetFile("/bbs/NATTERBY.CFG", "NOLOG\n");
  // The file is there with valid content, so the stop can come only from the failed read, and its
  // code must arrive unchanged.
  host_.files().FailNextRead(dos::kReadFault, "/bbs/NATTERBY.CFG");
  drop_.lines[34] = "/bbs/";
  try {
    Read();
    FAIL() << "the program did not stop";
  } catch (const StopProgram& stop) {
    EXPECT_EQ(stop.error().code, dos::kReadFault);
  }
}

}  // namespace
}  // namespace nb

namespace nb {
namespace {

TEST(ParseConfigurationTest, BridgeKeywordsKeepTheirLetterCase) {
  const Settings s =
      Parse({Line("IRCSERV", "irc.Example.net:6697  the hub"), Line("ircTLS"),
             Line("IRCNICK", "HarbourBBS"), Line("IRCTAG", "Harbour"), Line("IRCMAIN", "#Natterby"),
             Line("R2IRC", "#nb-Games"), Line("R5IRC", "#quiet"), Line("IRCQUIET"),
             Line("IRCPASSF", "/etc/natterby/Harbour.pass"), Line("IRCSASL", "HarbourAcct"),
             Line("IRCCAF", "/etc/natterby/Own-CA.pem")});
  EXPECT_EQ(s.irc.server, "irc.Example.net:6697");
  EXPECT_TRUE(s.irc.tls);
  EXPECT_EQ(s.irc.nick, "HarbourBBS");
  EXPECT_EQ(s.irc.tag, "Harbour");
  EXPECT_EQ(s.irc.mainChannel, "#Natterby");
  EXPECT_EQ(s.irc.roomChannels[0], "");
  EXPECT_EQ(s.irc.roomChannels[1], "#nb-Games");
  EXPECT_EQ(s.irc.roomChannels[4], "#quiet");
  EXPECT_TRUE(s.irc.quietJoins);
  EXPECT_EQ(s.irc.passwordFile, "/etc/natterby/Harbour.pass");
  EXPECT_TRUE(s.irc.sasl);
  EXPECT_EQ(s.irc.saslAccount, "HarbourAcct");
  EXPECT_EQ(s.irc.caFile, "/etc/natterby/Own-CA.pem");
  // The room's own settings are not touched by its IRC channel.
  EXPECT_FALSE(s.rooms[1].enabled);
  EXPECT_EQ(s.rooms[1].title, "Static Room");
}

TEST(ParseConfigurationTest, BridgeKeywordsAreOffUntilGiven) {
  const Settings s = Parse({Line("R1IRCX", "#no"), Line("R6IRC", "#no"), Line("IRCSERV")});
  EXPECT_EQ(s.irc.server, "");
  EXPECT_FALSE(s.irc.tls || s.irc.quietJoins || s.irc.sasl);
  for (const std::string& channel : s.irc.roomChannels) {
    EXPECT_EQ(channel, "");
  }
  // A password file's path runs on past column 39 as a directory does.
  const std::string deep = "/srv/bbs/secrets/natterby/bridge/pass";
  EXPECT_EQ(Parse({Line("IRCPASSF", deep)}).irc.passwordFile, deep);
  EXPECT_EQ(Parse({Line("IRCCAF", deep)}).irc.caFile, deep);
  EXPECT_EQ(s.irc.caFile, "");
}

}  // namespace
}  // namespace nb

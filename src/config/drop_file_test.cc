#include "config/drop_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/door_sys_writer.h"
#include "log/local_writer.h"
#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

// Takes the month first, in the order of the birth date text, so a case reads the same way in both
// columns.
DateTime Day(int month, int day, int year) {
  DateTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  return date;
}

// A fixed day, so that results do not change with the date on which the tests run.
const DateTime kToday = Day(1, 1, 2026);

// Sets one line directly and derives from it. The filtering of control bytes that ReadDropFiles
// applies is not part of this path.
DropFile WithLine(int n, const std::string& text, const DateTime& today = kToday) {
  DropFile drop;
  drop.lines[n] = text;
  DeriveDropFileValues(drop, today);
  return drop;
}

TEST(AgeFromBirthDateTest, TwoDigitYearIsTheLatestYearNotAfterToday) {
  struct Case {
    const char* birth;
    DateTime today;
    int age;
  };
  // Year 70 on 12/30/1993 means 1970: 23 years, less one because the birthday is tomorrow, gives
  // 22. Year 27 in 2026 would lie ahead, so it is 1927: 99 less one is 98. The case with a blank
  // after 2019 expects 7, which shows the blank is ignored: the two-digit rule would read "20",
  // the year 2020, and give 6.
  const Case cases[] = {
      {"12/31/70", Day(12, 30, 1993), 22},
      {"12/31/70", Day(12, 31, 1993), 23},
      {"01/01/05", Day(1, 1, 2026), 21},
      {"01/02/05", Day(1, 1, 2026), 20},
      {"02/01/05", Day(1, 31, 2026), 20},
      {"12/31/26", Day(12, 31, 2026), 0},
      {"06/15/27", Day(1, 1, 2026), 98},
      {"06/15/99", Day(6, 15, 1999), 0},
      {"06/15/00", Day(6, 15, 2000), 0},
      {"06/15/99", Day(6, 15, 2000), 1},
      // Born later this year cannot be; it reads as no age rather than wrapping.
      {"12/31/26", Day(1, 1, 2026), 0},
      // Missing or non-digit characters read as 0: month 0, day 0, year 2000.
      {"", Day(1, 1, 2026), 26},
      {"ab/cd/ef", Day(1, 1, 2026), 26},
      {"1/5/70", Day(12, 1, 2026), 26},  // month "1/" is 10, day "/7" 7, no year: 00
      // A four-digit year is taken as written.
      {"12/31/1970", Day(12, 31, 1993), 23},
      {"03/14/1971", Day(3, 13, 2026), 54},
      {"03/14/1971", Day(3, 14, 2026), 55},
      {"03/14/2019 ", Day(3, 14, 2026), 7},
      {"03/14/19712", Day(3, 14, 2026), 7},  // more digits: the two-digit rule, "19"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgeFromBirthDate(c.birth, c.today), c.age)
        << c.birth << " on " << c.today.month << "/" << c.today.day << "/" << c.today.year;
  }
}

TEST(DeriveDropFileValuesTest, CallerNameIsTheFirstTwoWordsCapitalised) {
  struct Case {
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {"JOHN Q PUBLIC", "John Q"},
      {"mary-ann o'neil smith", "Mary-ann O'neil"},
      {"SYSOP", "Sysop"},
      {"  jane   DOE  ", "Jane Doe"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const DropFile drop = WithLine(door_sys::kCallerName, c.line);
    EXPECT_EQ(drop.callerName, c.name) << c.line;
    // Deriving also rewrites the line itself, so code that reads the raw line sees the same name
    // as code that uses callerName.
    EXPECT_EQ(drop.Line(door_sys::kCallerName), c.name) << "stored back";
  }
}

// Unlike the caller name, the alias is not cut to two words; only its letter case changes.
TEST(DeriveDropFileValuesTest, AliasKeepsEveryWord) {
  const DropFile drop = WithLine(door_sys::kAlias, "the DARK knight");
  EXPECT_EQ(drop.alias, "The Dark Knight");
  EXPECT_EQ(drop.Line(door_sys::kAlias), "The Dark Knight");
}

TEST(DeriveDropFileValuesTest, GraphicsModes) {
  struct Case {
    const char* line;
    bool ansi, rip;
  };
  // The whole line has to match, in either letter case: "GR" with a blank behind it counts as no
  // graphics. RIP switches ANSI on as well, so there is no row with rip alone.
  const Case cases[] = {
      {"GR", true, false},  {"gr", true, false},   {"RIP", true, true}, {"rip", true, true},
      {"NG", false, false}, {"GR ", false, false}, {"", false, false},  {"7E", false, false},
  };
  for (const Case& c : cases) {
    const DropFile drop = WithLine(door_sys::kGraphics, c.line);
    EXPECT_EQ(drop.ansiCaller, c.ansi) << c.line;
    EXPECT_EQ(drop.ripCaller, c.rip) << c.line;
  }
}

TEST(DeriveDropFileValuesTest, NumbersAreReadAsTheyStand) {
  EXPECT_EQ(WithLine(door_sys::kNode, "300").node, 300)
      << "kept whole, refused where the node file opens";
  // A blank in front of a number is skipped, but one behind it, as in "3600 " below, makes the
  // whole text count as no number, which reads as 0.
  EXPECT_EQ(WithLine(door_sys::kNode, " 7").node, 7);
  EXPECT_EQ(WithLine(door_sys::kNode, "x").node, 0);
  // A negative allowance keeps its sign instead of being raised to 0.
  EXPECT_EQ(WithLine(door_sys::kSecondsLeft, "-5").timeLeft, -5);
  // About 115 days, still inside the limit, so it passes unchanged; the value with one more 9 is
  // over three years and is cut.
  EXPECT_EQ(WithLine(door_sys::kSecondsLeft, "9999999").timeLeft, 9999999);
  // Held to a year either way, so that no stamp arithmetic can wrap.
  EXPECT_EQ(WithLine(door_sys::kSecondsLeft, "99999999").timeLeft, kLongestAllowance);
  // This and the next line try both ends of a 32-bit int, where a careless negation or addition
  // would overflow.
  EXPECT_EQ(WithLine(door_sys::kSecondsLeft, "-2147483648").timeLeft, -kLongestAllowance);
  EXPECT_EQ(WithLine(door_sys::kSecondsLeft, "2147483647").timeLeft, kLongestAllowance);
  EXPECT_EQ(WithLine(door_sys::kSecondsLeft, "3600 ").timeLeft, 0);
  EXPECT_EQ(WithLine(door_sys::kSecurity, "100").security, 100);
  // Security is held to 0 through 65535 at both ends, so 99999 does not wrap to a small level, nor
  // -1 to the highest.
  EXPECT_EQ(WithLine(door_sys::kSecurity, "99999").security, 65535);
  EXPECT_EQ(WithLine(door_sys::kSecurity, "-1").security, 0);
}

TEST(DeriveDropFileValuesTest, Flags) {
  EXPECT_TRUE(WithLine(door_sys::kPageBell, "Y").pageBell);
  EXPECT_FALSE(WithLine(door_sys::kPageBell, "N").pageBell);
  // A longer word beginning with Y also sets a flag, and the lower-case "y" below does too; an
  // empty line leaves it off.
  EXPECT_TRUE(WithLine(door_sys::kCallerAlarm, "Yes").callerAlarm);
  EXPECT_FALSE(WithLine(door_sys::kCallerAlarm, "").callerAlarm);
  EXPECT_TRUE(WithLine(door_sys::kErrorCorrecting, "y").errorCorrecting);
  EXPECT_FALSE(WithLine(door_sys::kErrorCorrecting, "N").errorCorrecting);
}

// DOOR.SYS as a DOS BBS writes it, 52 lines (or the short form's 31); a
// Linux BBS writes the same values with "COM0:", POSIX directories and LF.
std::string DoorSysFile(bool linux_bbs, int count = door_sys::kLineCount) {
  using namespace door_sys;
  // Only some lines are given here. Others that the tests expect, such as speed 38400, the
  // caller's name and 3600 seconds, come from the defaults in DoorSysText. The count cuts the file
  // off, so values given for later lines are then simply absent.
  return DoorSysText(
      {
          {kComPort, linux_bbs ? "COM0:" : "COM1:"},
          {kNode, "3"},
          {kCallerAlarm, "N"},
          {kLocation, "Springfield, IL"},
          {kPassword, "SECRET"},
          {kSecurity, "100"},
          {kBirthDate, "12/31/70"},
          {kMainDirectory, linux_bbs ? "/srv/bbs/main/" : "C:\\BBS\\MAIN\\"},
          {kGeneralDirectory, linux_bbs ? "/srv/bbs/gen/" : "C:\\BBS\\GEN\\"},
          {kAlias, "the SHADOW"},
          {kMessagesLeft, "100"},
      },
      count, linux_bbs ? "\n" : "\r\n");
}

// The end is added after every line, the last one included, so a file whose last line is left open
// has to be written out by hand.
std::string Joined(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + end;
  }
  return text;
}

// Starts each test with USERINFO.DAT present and DOOR.SYS absent, so a test adds or removes only
// what it is about. On the clock's day a caller born 12/31/70 turns 23.
class ReadDropFilesTest : public ::testing::Test {
 protected:
  ReadDropFilesTest() {
    host_.clock().Set(Day(12, 31, 1993));
    host_.files().SetFile("USERINFO.DAT", Joined(std::vector<std::string>(18, "x"), "\r\n"));
  }

  void SetDoorSys(const std::string& bytes) { host_.files().SetFile("DOOR.SYS", bytes); }
  DropFile Read() { return ReadDropFiles(host_, local_); }

  // Reads the drop files expecting the program to stop; returns the stop.
  PendingError ReadExpectingStop() {
    try {
      Read();
    } catch (const StopProgram& stop) {
      return stop.error();
    }
    // FAIL() cannot be used in a function that returns a value, so the failure is recorded and an
    // empty error handed back; the caller's checks still run.
    ADD_FAILURE() << "the program did not stop";
    return {};
  }

  // Has to be declared before local_, which is built from it; its console is where the tests look
  // for messages.
  FakePlatform host_;
  LocalWriter local_{host_};
};

// Compares derived values only, because the port and the directories rightly differ between a DOS
// and a Linux BBS. A new derived value needs a line here to be covered.
void ExpectSameValues(const DropFile& a, const DropFile& b) {
  EXPECT_EQ(a.callerName, b.callerName);
  EXPECT_EQ(a.alias, b.alias);
  EXPECT_EQ(a.ansiCaller, b.ansiCaller);
  EXPECT_EQ(a.ripCaller, b.ripCaller);
  EXPECT_EQ(a.node, b.node);
  EXPECT_EQ(a.timeLeft, b.timeLeft);
  EXPECT_EQ(a.errorCorrecting, b.errorCorrecting);
  EXPECT_EQ(a.pageBell, b.pageBell);
  EXPECT_EQ(a.callerAlarm, b.callerAlarm);
  EXPECT_EQ(a.age, b.age);
  EXPECT_EQ(a.security, b.security);
}

TEST_F(ReadDropFilesTest, DosFileGivesEveryValue) {
  SetDoorSys(DoorSysFile(false));
  const DropFile drop = Read();
  EXPECT_EQ(drop.Line(door_sys::kComPort), "COM1:");
  EXPECT_EQ(drop.Line(door_sys::kConnectSpeed), "38400");
  EXPECT_EQ(drop.callerName, "John Q");
  EXPECT_EQ(drop.Line(door_sys::kCallerName), "John Q");
  EXPECT_EQ(drop.alias, "The Shadow");
  EXPECT_TRUE(drop.ansiCaller);
  EXPECT_FALSE(drop.ripCaller);
  EXPECT_EQ(drop.node, 3);
  EXPECT_EQ(drop.timeLeft, 3600);
  EXPECT_TRUE(drop.errorCorrecting);
  EXPECT_TRUE(drop.pageBell);
  EXPECT_FALSE(drop.callerAlarm);
  EXPECT_EQ(drop.age, 23);
  EXPECT_EQ(drop.security, 100);
  EXPECT_EQ(drop.Line(door_sys::kGeneralDirectory), "C:\\BBS\\GEN\\");
  EXPECT_EQ(drop.Line(door_sys::kMessagesLeft), "100");
  // One past the last of the 52 lines: asking for it gives an empty string.
  EXPECT_EQ(drop.Line(53), "");
}

TEST_F(ReadDropFilesTest, LinuxFileReadsLikeTheDosOne) {
  SetDoorSys(DoorSysFile(false));
  const DropFile dos = Read();
  // The Linux BBS's own spelling of the names, LF line ends.
  host_.files().RemoveFile("DOOR.SYS");
  // Both upper-case files are removed first, so the second read can succeed only through the
  // lower-case names.
  host_.files().RemoveFile("USERINFO.DAT");
  host_.files().SetFile("door.sys", DoorSysFile(true));
  // An empty file will do: USERINFO.DAT has to exist, but none of the compared values depends on
  // what it holds.
  host_.files().SetFile("userinfo.dat", "");
  const DropFile linux_drop = Read();
  ExpectSameValues(dos, linux_drop);
  EXPECT_EQ(linux_drop.Line(door_sys::kComPort), "COM0:");
  EXPECT_EQ(linux_drop.Line(door_sys::kMainDirectory), "/srv/bbs/main/");
  EXPECT_EQ(linux_drop.Line(door_sys::kGeneralDirectory), "/srv/bbs/gen/");
}

TEST_F(ReadDropFilesTest, ShortFormIsTheSameWithCrLfOrLf) {
  SetDoorSys(DoorSysFile(false, door_sys::kShortFormLineCount));
  const DropFile dos = Read();
  SetDoorSys(DoorSysFile(true, door_sys::kShortFormLineCount));
  const DropFile linux_drop = Read();
  ExpectSameValues(dos, linux_drop);
  for (int n = 2; n <= DropFile::kDoorLines; ++n) {
    EXPECT_EQ(dos.Line(n), linux_drop.Line(n)) << "line " << n;
  }
  // Nothing from line 32 on: no birth date (year 00 is 1900 on this day),
  // no alias, not error-correcting.
  EXPECT_EQ(linux_drop.Line(door_sys::kBirthDate), "");
  // Year 2000 would lie after 1993, so 00 becomes 1900; month 0 and day 0 have already passed,
  // which gives the full 93.
  EXPECT_EQ(linux_drop.age, 93);
  EXPECT_EQ(linux_drop.alias, "");
  EXPECT_FALSE(linux_drop.errorCorrecting);
  EXPECT_EQ(linux_drop.callerName, "John Q");
}

// A BBS copies what callers typed at its prompts into DOOR.SYS: control
// bytes, DEL, 255 and codes are gone from every line as it is read, but for
// the two directories, which are opened and never shown. CP437's letters
// stay, as the BBS wrote them.
TEST_F(ReadDropFilesTest, LinesKeepOnlyShownCharactersButTheDirectories) {
  const std::string payload = "\x1b]0;x\x07\x1b[2J@0C@\x7f\xff\x9b\xe9";
  SetDoorSys(door_sys::DoorSysText({
      {door_sys::kCallerName, "EVIL" + payload + " ONE"},
      {door_sys::kLocation, "Here" + payload + "town"},
      {door_sys::kAlias, "AL" + payload + "IAS"},
      {door_sys::kGeneralDirectory, "/srv/bbs/g\xe9n@/"},
  }));
  const DropFile drop = Read();
  EXPECT_EQ(drop.callerName, "Evil]0;x[2j0c\x9b\xe9 One");
  EXPECT_EQ(drop.Line(door_sys::kLocation), "Here]0;x[2J0C\x9b\xe9town");
  EXPECT_EQ(drop.alias, "Al]0;x[2j0c\x9b\xe9ias");
  EXPECT_EQ(drop.Line(door_sys::kGeneralDirectory), "/srv/bbs/g\xe9n@/");
}

TEST_F(ReadDropFilesTest, AccentedNamesAreKeptAsTheBbsWroteThem) {
  SetDoorSys(door_sys::DoorSysText({
      {door_sys::kCallerName, "Jos\x82 M\x81ller"},
      {door_sys::kAlias,
       "Ren\x82"
       "e"},
  }));
  const DropFile drop = Read();
  EXPECT_EQ(drop.callerName, "Jos\x82 M\x81ller");
  EXPECT_EQ(drop.alias,
            "Ren\x82"
            "e");
}

TEST_F(ReadDropFilesTest, FewLinesGiveEmptyValues) {
  SetDoorSys("COM1:\r\n38400\r\n8");  // no end on the last line
  const DropFile drop = Read();
  EXPECT_EQ(drop.Line(door_sys::kDataBits), "8");
  EXPECT_EQ(drop.Line(door_sys::kNode), "");
  EXPECT_EQ(drop.node, 0);
  EXPECT_EQ(drop.timeLeft, 0);
  EXPECT_EQ(drop.security, 0);
  EXPECT_EQ(drop.callerName, "");
  EXPECT_FALSE(drop.ansiCaller || drop.pageBell || drop.callerAlarm || drop.errorCorrecting);
}

TEST_F(ReadDropFilesTest, AnyBytesAtAnyLengthAreReadWithoutHarm) {
  // The fixed seed makes a failure repeatable, and mt19937 yields the same sequence with every
  // standard library.
  std::mt19937 random(1993);
  std::string noise(4000, '\0');
  for (char& ch : noise) {
    ch = static_cast<char>(random() % 256);
  }
  noise += std::string(1000, 'A');  // one line far beyond 255 characters
  const std::string door = DoorSysFile(false);
  for (const std::string& bytes : {noise, door}) {
    // Every seventh length is tried, from the empty file up, so that many of the files break off
    // in the middle of a line.
    for (std::size_t length = 0; length <= bytes.size(); length += 7) {
      SetDoorSys(bytes.substr(0, length));
      const DropFile drop = Read();
      for (int n = 1; n <= DropFile::kDoorLines; ++n) {
        // An ASSERT ends the test at the first line that is too long, instead of reporting the
        // same fault for hundreds of lengths.
        ASSERT_LE(drop.Line(n).size(), 255u);
      }
    }
  }
}

TEST_F(ReadDropFilesTest, MissingDoorSysEndsNormallyWithAMessage) {
  const PendingError stop = ReadExpectingStop();
  // No pending error and code 0 mark an orderly end; the read failures tested further down leave
  // both set.
  EXPECT_FALSE(stop.pending());
  EXPECT_EQ(stop.code, 0);
  EXPECT_EQ(host_.console().ScreenRow(1).substr(0, 19), "DOOR.SYS not found!");
}

TEST_F(ReadDropFilesTest, MissingUserInfoEndsNormallyWithAMessage) {
  SetDoorSys(DoorSysFile(false));
  host_.files().RemoveFile("USERINFO.DAT");
  const PendingError stop = ReadExpectingStop();
  EXPECT_FALSE(stop.pending());
  EXPECT_EQ(host_.console().ScreenRow(1).substr(0, 23), "USERINFO.DAT not found!");
}

TEST_F(ReadDropFilesTest, UnreadableFileStopsWithItsCode) {
  SetDoorSys(DoorSysFile(false));
  host_.files().FailNextRead(dos::kAccessDenied, "DOOR.SYS");
  PendingError stop = ReadExpectingStop();
  EXPECT_TRUE(stop.pending());
  EXPECT_EQ(stop.code, dos::kAccessDenied);

  // The failure set for DOOR.SYS was used up by the first read, so this pass gets beyond it. The
  // different code shows which file stopped the program.
  host_.files().FailNextRead(dos::kReadFault, "USERINFO.DAT");
  stop = ReadExpectingStop();
  EXPECT_TRUE(stop.pending());
  EXPECT_EQ(stop.code, dos::kReadFault);
}

TEST_F(ReadDropFilesTest, Door32SysStandsInForAMissingDoorSys) {
  host_.files().RemoveFile("USERINFO.DAT");  // not needed beside door32.sys
  struct Case {
    const char* comm_type;
    const char* emulation;
    const char* com_port;
    const char* connection;
    bool ansi, rip;
  };
  // Types 1 and 2 both give "COM1:" and carry the handle 7 over as "fd:7". Type 0 gives a local
  // caller with no connection, although the file still names handle 7.
  const Case cases[] = {
      {"2", "1", "COM1:", "fd:7", true, false},
      {"1", "0", "COM1:", "fd:7", false, false},
      {"0", "3", "COM0:", "", true, true},
      {"x", "4", "COM0:", "", true, false},  // no number: local
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm_type);
    host_.files().SetFile("DOOR32.SYS",
                          Joined({c.comm_type, "7", "57600", "Harbour BBS", "12", "ann q arbor",
                                  "the \x1b[2Jshadow", "90", "45", c.emulation, "3"},
                                 "\r\n"));
    const DropFile drop = Read();
    EXPECT_EQ(drop.Line(door_sys::kComPort), c.com_port);
    EXPECT_EQ(drop.connection, c.connection);
    EXPECT_EQ(drop.Line(door_sys::kLockedRate), "57600");
    EXPECT_EQ(drop.callerName, "Ann Q");
    EXPECT_EQ(drop.alias, "The [2jshadow");
    EXPECT_EQ(drop.security, 90);
    // This file gives the time in minutes, so 45 becomes 2700 seconds.
    EXPECT_EQ(drop.timeLeft, 45 * 60);
    EXPECT_EQ(drop.ansiCaller, c.ansi);
    EXPECT_EQ(drop.ripCaller, c.rip);
    EXPECT_EQ(drop.node, 3);
    // With no birth date in this file the age stays 0, not the 93 that an empty DOOR.SYS birth
    // date gives on this day.
    EXPECT_EQ(drop.age, 0);
    EXPECT_EQ(drop.Line(door_sys::kGeneralDirectory), "../");
  }
  // A short or empty file gives a local caller with nothing known.
  host_.files().SetFile("DOOR32.SYS", "");
  const DropFile empty = Read();
  EXPECT_EQ(empty.Line(door_sys::kComPort), "COM0:");
  EXPECT_EQ(empty.node, 0);
  // DOOR.SYS wins where both are there.
  host_.files().SetFile("USERINFO.DAT", "x\r\n");
  // The empty DOOR32.SYS is still in place, so the alias can only have come from DOOR.SYS.
  SetDoorSys(DoorSysFile(false));
  EXPECT_EQ(Read().alias, "The Shadow");
}

}  // namespace
}  // namespace nb

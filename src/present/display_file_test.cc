#include "present/display_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/drop_file.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/scan_codes.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/forwarding_platform.h"
#include "present/prompt_file.h"
#include "present/prompt_testing.h"
#include "term/terminal.h"
#include "term/terminal_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kMore = "<More>";
// What a pause sends after the question: CR, then KillLine for ANSI.
constexpr std::string_view kAfterPause = "\r\r\x1b[K";

using test::CallerSide;

// Both ends are included; a range with from above to gives an empty text.
std::string NumberedLines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n)
    text += "line " + std::to_string(n) + "\r\n";
  return text;
}

// Counts matches that do not overlap. The searched text must not be empty, or the search would
// stay at one place for ever.
int Count(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// Milliseconds of the fake clock since midnight of its day, plus a day for
// each day past the first.
std::int64_t Millis(const DateTime& t, int day_offset = 0) {
  // Builds up hours, minutes, seconds and hundredths, then turns hundredths into milliseconds:
  // 12:00:00.00 gives 43,200,000. The day offset keeps a time after midnight larger than one
  // before it.
  return ((((day_offset * 24LL + t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths) *
         10;
}

class DisplayFileTest : public ::testing::Test {
 protected:
  // The body runs after terminal_ was built from drop_, so setting ansiCaller here works because
  // the terminal looks at the flag later. Logs and prompt file are opened before any display, and
  // /node1 as the current directory is where names without a path are found.
  DisplayFileTest() : local_(host_), chain_(host_.clock(), local_), logs_(host_, local_) {
    drop_.ansiCaller = true;
    host_.files().AddDirectory("/data");
    host_.files().SetCurrentDirectory("/node1");
    logs_.Open(chain_, "/data/", 1, false);
    host_.files().SetFile("/data/NTRBPRO.DAT",
                          test::PromptFileBytes({{kMorePrompt, std::string(kMore)}}));
    prompts_.Open(chain_, logs_, "/data/");
    terminal_.AttachLine(&caller_);
  }

  // Each call gives a new object whose memory of missing names is empty, so one lookup cannot hide
  // a file from the next.
  DisplayFiles Display(bool rip = false) {
    return DisplayFiles(host_, terminal_, prompts_, "/data/", rip);
  }

  // Clears the caller's side first, so the result holds the bytes of this display alone.
  std::string Show(std::string_view text, bool rip = false) {
    host_.files().SetFile("/data/SCREEN.BBS", text);
    caller_.sent.clear();
    Display(rip).ShowDisplayFile("SCREEN");
    return caller_.sent;
  }

  // Declared in the order of use: the writer, chain and logs take the host, and the prompts and
  // terminal take the writer, so each must exist before the next is built.
  FakePlatform host_;
  DropFile drop_;
  LocalWriter local_;
  ShutdownChain chain_;
  Logs logs_;
  PromptFile prompts_{host_, local_};
  Terminal terminal_{host_, local_, drop_};
  CallerSide caller_;
};

TEST(StripExtensionTest, RemovesTheLastExtension) {
  // A point counts only behind the last separator, be it a backslash, a slash or a colon. A name
  // that is all extension becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"HELLO.BBS", "HELLO"},
      {"HELLO", "HELLO"},
      {"ROOM.1.TXT", "ROOM.1"},
      {"HELLO.", "HELLO"},
      {".BBS", ""},
      {"..\\TEXTS\\HELLO.BBS", "..\\TEXTS\\HELLO"},
      // A point in a directory name is not an extension.
      {"C:\\BBS.DIR\\HELLO", "C:\\BBS.DIR\\HELLO"},
      {"./screens/HELLO", "./screens/HELLO"},
  };
  for (const auto& [name, stripped] : cases)
    EXPECT_EQ(StripExtension(name), stripped) << name;
}

TEST_F(DisplayFileTest, CandidatesInTheirOrder) {
  struct Case {
    std::vector<std::string> present;
    bool rip;
    const char* name;
    const char* shown;
  } cases[] = {
      {{"/data/HELLO.BBS", "/node1/HELLO.BBS"}, false, "HELLO", "/data/HELLO.BBS"},
      {{"/node1/HELLO.BBS"}, false, "HELLO", "HELLO.BBS"},
      {{"/data/PREUSERS.RIP"}, true, "PREUSERS", "/data/PREUSERS.RIP"},
      {{"/data/PREUSERS.RIP"}, false, "PREUSERS", ""},
      {{"/node1/PREUSERS.RIP"}, true, "PREUSERS", "PREUSERS.RIP"},
      {{"/data/MENU.BBS", "/data/MENU.RIP"}, true, "MENU", "/data/MENU.BBS"},
      {{"/node1/MENU.BBS", "/data/MENU.RIP"}, true, "MENU", "MENU.BBS"},
      {{"/data/ROOM1.BBS"}, false, "ROOM1.TXT", "/data/ROOM1.BBS"},
      {{"/data/hello.bbs"}, false, "HELLO", "/data/HELLO.BBS"},
      // Neither extension: the name as given is tried last.
      {{"/node1/NOTICE"}, false, "NOTICE", "NOTICE"},
      {{"/node1/NOTICE.BBS", "/node1/NOTICE"}, false, "NOTICE", "NOTICE.BBS"},
      {{}, true, "ALLALONE", ""},
  };
  // A name without a path is found in /node1 but returned as it was tried, without the directory.
  // Both .BBS places come before either .RIP, so /node1/MENU.BBS wins over /data/MENU.RIP even for
  // a RIP caller. The files are removed after each row, or they would satisfy a later one.
  for (const Case& c : cases) {
    for (const std::string& file : c.present)
      host_.files().SetFile(file, "x");
    EXPECT_EQ(Display(c.rip).FindDisplayFile(c.name), c.shown) << c.name << " rip " << c.rip;
    for (const std::string& file : c.present)
      host_.files().RemoveFile(file);
  }
}

TEST_F(DisplayFileTest, DirectoriesFifosAndDevicesAreMissing) {
  host_.files().AddDirectory("/data/WELCOME.BBS");
  host_.files().SetSpecialFile("/data/HELLO.BBS");  // a FIFO or /dev/zero
  host_.files().SetFile("/node1/HELLO.BBS", "from the node\r\n");
  // WELCOME has no other candidate and counts as missing, while HELLO falls through to the next
  // place in the order.
  EXPECT_EQ(Display(false).FindDisplayFile("WELCOME"), "");
  EXPECT_EQ(Display(false).FindDisplayFile("HELLO"), "HELLO.BBS");
  Display(false).ShowDisplayFile("WELCOME");
  // Nothing at all is sent, not even the empty line that an empty file would give.
  EXPECT_EQ(caller_.sent, "");
}

// Names found missing are not looked for again while the host says no name
// can have appeared; once it does, they are.
TEST_F(DisplayFileTest, AMissingFileCostsNoLookUntilNamesChange) {
  class CountingLooks : public ForwardingPlatform {
   public:
    using ForwardingPlatform::ForwardingPlatform;
    // The check for a regular file ends up here, so the counter shows whether the file system was
    // asked.
    FileKind KindOf(const std::string& name) override {
      ++looks;
      return ForwardingPlatform::KindOf(name);
    }
    std::uint64_t NamesVersion() override { return version; }
    int looks = 0;
    std::uint64_t version = 1;
  } host(host_);
  DisplayFiles display(host, terminal_, prompts_, "/data/", false);
  EXPECT_EQ(display.FindDisplayFile("R-KILLIN"), "");
  const int first = host.looks;
  // Guards the test itself: if lookups bypassed the counter, the comparison below would hold for
  // no reason.
  EXPECT_GT(first, 0);
  EXPECT_EQ(display.FindDisplayFile("R-KILLIN"), "");
  EXPECT_EQ(host.looks, first);

  host_.files().SetFile("/data/R-KILLIN.BBS", "x");
  // The new file alone would not be noticed; the changed version is what makes the display forget
  // its missing names.
  ++host.version;
  EXPECT_EQ(display.FindDisplayFile("R-KILLIN"), "/data/R-KILLIN.BBS");
}

TEST_F(DisplayFileTest, SendsTheFoundFileOrNothing) {
  host_.files().SetFile("/data/PREUSERS.RIP", "!|rip scene\r\n");
  Display(false).ShowDisplayFile("PREUSERS");
  EXPECT_EQ(caller_.sent, "");
  Display(true).ShowDisplayFile("PREUSERS");
  EXPECT_EQ(caller_.sent, "!|rip scene\r\n");
  caller_.sent.clear();
  Display(true).ShowDisplayFile("NOSUCHFILE");
  EXPECT_EQ(caller_.sent, "");
}

TEST_F(DisplayFileTest, LinesGoThroughSendText) {
  // The colour code turns into an ANSI sequence, and @SUB@ leaves nothing behind in the sent text.
  EXPECT_EQ(Show("@0E@Hi @SUB@there\r\nsecond\r\n"), "\x1b[1;33;40mHi there\r\nsecond\r\n");
  EXPECT_EQ(Show(""), "\r\n");  // an empty file is one empty line
  // Here the mark opens the second line, so that line is dropped whole. In the next case it stands
  // behind "art", which stays as the last line while the line after it goes.
  EXPECT_EQ(Show("art\r\n\x1aSAUCE00 trailer"), "art\r\n");
  EXPECT_EQ(Show("art\x1a\r\nSAUCE00"), "art\r\n");
  EXPECT_EQ(Show(std::string(300, 'w')), std::string(255, 'w') + "\r\n");
}

TEST_F(DisplayFileTest, PauseCodesInAnyCaseNeverReachTheCaller) {
  const std::string more = std::string(kMore) + std::string(kAfterPause);
  // No key is typed, so the pause times out with answer 0, which means go on.
  EXPECT_EQ(Show("one@pAuSe@\r\ntwo\r\n"), "one\r\n" + more + "two\r\n");
  // @NOPAUSE@ first, then @PAUSE@ on the same line: no more automatic
  // pauses, but this line still pauses once.
  const std::string sent = Show("@NoPause@top@Pause@\r\n" + NumberedLines(2, 60));
  EXPECT_EQ(sent.rfind("top\r\n" + more, 0), 0u) << sent;
  EXPECT_EQ(Count(sent, kMore), 1);
  EXPECT_EQ(Count(sent, "@"), 0);
  // Only the first occurrence of each code is taken out.
  EXPECT_EQ(Count(Show("a@nopause@b@NOPAUSE@c\r\n"), "\x1b"), 0);
}

TEST_F(DisplayFileTest, NoPauseLeavesLaterPauseCodesWorking) {
  const std::string sent = Show("@NOPAUSE@\r\n" + NumberedLines(2, 30) + "x@PAUSE@\r\nend\r\n");
  EXPECT_EQ(Count(sent, kMore), 1);
  EXPECT_THAT(sent, HasSubstr("x\r\n" + std::string(kMore)));
}

TEST_F(DisplayFileTest, PausesAfterEveryTwentyOneLines) {
  const struct {
    int lines;
    int pauses;
  } cases[] = {{20, 0}, {21, 1}, {22, 1}, {42, 2}, {43, 2}, {63, 3}};
  for (const auto& c : cases) {
    const std::string sent = Show(NumberedLines(1, c.lines));
    EXPECT_EQ(Count(sent, kMore), c.pauses) << c.lines << " lines";
  }
  // A 21-line file pauses once, after its last line, before returning.
  const std::string sent = Show(NumberedLines(1, 21));
  EXPECT_EQ(sent, NumberedLines(1, 21) + std::string(kMore) + std::string(kAfterPause));
  EXPECT_EQ(host_.console().keys_pending(), 0u);
}

TEST_F(DisplayFileTest, AnswersAtThePause) {
  const struct {
    const char* key;
    bool from_caller;
    int pauses;
    bool ends_with_line_63;
  } cases[] = {
      {"n", true, 1, true},  {"N", false, 1, true}, {"s", false, 1, false},
      {"S", true, 1, false}, {"\r", true, 3, true}, {"x", false, 3, true},
  };
  for (const auto& c : cases) {
    // One answer is waiting; later pauses time out.
    if (c.from_caller) {
      caller_.Type(c.key);
    } else {
      host_.console().TypeKeys(c.key);
    }
    const std::string sent = Show(NumberedLines(1, 63));
    EXPECT_EQ(Count(sent, kMore), c.pauses) << c.key;
    EXPECT_EQ(sent.find("line 63\r\n") != std::string::npos, c.ends_with_line_63) << c.key;
    EXPECT_THAT(sent, HasSubstr("line 21\r\n")) << c.key;
    EXPECT_EQ(sent.find("line 22\r\n") != std::string::npos, c.ends_with_line_63) << c.key;
    EXPECT_TRUE(caller_.keys.empty());
    EXPECT_EQ(host_.console().keys_pending(), 0u);
  }
}

TEST_F(DisplayFileTest, TheCallersKeyIsTakenBeforeTheLocalOne) {
  caller_.Type("s");
  host_.console().TypeKeys("n");
  const std::string sent = Show(NumberedLines(1, 30));
  EXPECT_THAT(sent, Not(HasSubstr("line 22")));
  // The local key was not consumed: the caller's S had already answered the pause.
  EXPECT_EQ(host_.console().keys_pending(), 1u);
}

TEST_F(DisplayFileTest, AnExtendedLocalKeyIsTakenWhole) {
  // The key arrives as a 0 and a scan code. The 0 is the answer and the scan code is read away
  // with it, so that nothing stays pending.
  host_.console().TypeExtended(scan::kF1);
  Show(NumberedLines(1, 21));
  EXPECT_EQ(host_.console().keys_pending(), 0u);
}

TEST_F(DisplayFileTest, AKeyTypedDuringTheWaitAnswers) {
  std::int64_t waited = 0;
  // The hook adds up the sleeps the pause asks for and types the key once they reach ten seconds.
  host_.SetWaitHook([&](int ms) {
    waited += ms;
    if (waited >= 10000)
      caller_.Type("S");
    return false;
  });
  const DateTime before = host_.clock().Now();
  const std::string sent = Show(NumberedLines(1, 30));
  EXPECT_THAT(sent, Not(HasSubstr("line 22")));
  const std::int64_t took = Millis(host_.clock().Now()) - Millis(before);
  EXPECT_GE(took, 10000);
  // A single sleep lasts at most 100 ms, so the key is seen soon after it is typed; longer sleeps
  // would break this bound.
  EXPECT_LT(took, 10200);
}

TEST_F(DisplayFileTest, TheWaitEndsAfterThirtySeconds) {
  const DateTime times[] = {
      DateTime{1994, 1, 7, 12, 0, 0, 0},
      DateTime{1994, 1, 7, 23, 59, 50, 0},  // the wait spans midnight
  };
  for (const DateTime& start : times) {
    host_.clock().Set(start);
    const std::string sent = Show(NumberedLines(1, 22));
    EXPECT_THAT(sent, HasSubstr("line 22\r\n"));
    const DateTime end = host_.clock().Now();
    // For the second start the wait ends near 00:00:20 of the next day: one day plus 20 s, less
    // 23:59:50, is again 30 s. Without the added day the difference would be negative.
    const std::int64_t took = Millis(end, end.day != start.day ? 1 : 0) - Millis(start);
    // The wait is counted in clock ticks of about 55 ms, 546 of them, so the bounds leave some
    // room around 30 seconds.
    EXPECT_GE(took, 29900) << start.hour;
    EXPECT_LE(took, 30200) << start.hour;
  }
}

TEST_F(DisplayFileTest, AnUnreadableFileStopsWithItsCode) {
  host_.files().SetFile("/data/BROKEN.BBS", "x\r\n");
  // The file is present and regular, so the search still picks it and the error first shows when
  // its lines are read.
  host_.files().FailNextRead(dos::kReadFault, "/data/BROKEN.BBS");
  try {
    Display().ShowDisplayFile("BROKEN");
    // Reached only when nothing was thrown, so a silent return fails the test.
    FAIL() << "no stop";
  } catch (const StopProgram& stop) {
    EXPECT_TRUE(stop.error().pending());
    EXPECT_EQ(stop.error().code, dos::kReadFault);
  }
}

}  // namespace
}  // namespace nb

#include "config/profanity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ContainsProfanityTest, WholeWordsAndFragments) {
  // Entries are stored in upper case and cut to 19 characters, so the last one becomes
  // "TWENTY-CHARACTERS-X" and no longer equals the full word.
  const ProfanityList list({"darn", "'HECK", "Twenty-characters-xyz"});
  struct Case {
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"darn it", true},
      {"  DaRn  ", true},
      {"oh darn", true},
      {"darned", false},
      {"darn!", false},  // the mark belongs to the word
      {"what the heck", true},
      {"hecking", true},
      {"aheck!", true},
      {"he ck", false},
      {"twenty-characters-x", true},  // the entry is cut to 19
      {"twenty-characters-xyz", false},
      {"", false},
      {"    ", false},
      {"nice\tdarn", false},  // only blanks separate words
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.ContainsProfanity(c.text), c.found) << c.text;
  }
}

TEST(ContainsProfanityTest, EmptyEntriesNeverMatch) {
  // The search ends at the first empty word, so an empty entry has nothing to equal. The bare
  // apostrophe below needs its own guard, since an empty fragment would be found inside every
  // word.
  EXPECT_FALSE(ProfanityList({""}).ContainsProfanity("anything at all"));
  EXPECT_FALSE(ProfanityList({"'"}).ContainsProfanity("anything at all"));
  EXPECT_FALSE(ProfanityList().ContainsProfanity("anything at all"));
  // An empty file still gives one entry.
  EXPECT_EQ(ProfanityList(std::vector<std::string>{}).entries(), std::vector<std::string>{""});
}

TEST(ContainsProfanityTest, BlanksAroundAnEntryDoNotHideIt) {
  // Trimming has to come before the apostrophe is looked for; with blanks in front, 'heck would be
  // taken for a whole word.
  const ProfanityList list({"darn  ", "  'heck "});
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"DARN", "'HECK"}));
  EXPECT_TRUE(list.ContainsProfanity("darn"));
  EXPECT_TRUE(list.ContainsProfanity("hecking"));
}

class LoadProfanityListTest : public ::testing::Test {
 protected:
  static constexpr char kList[] = "C:\\CHAT\\PROFANIT.LST";

  LoadProfanityListTest() {
    settings_.dataPath = "C:\\CHAT\\";
    settings_.useProfanity = true;
    host_.files().AddDirectory("C:\\CHAT");
    logs_.Open(chain_, settings_.dataPath, 1, false);
    // Opening the logs touches the data directory too; clearing the record here leaves only the
    // accesses made by Load.
    host_.files().ClearAccesses();
  }

  void Load() { list_.LoadProfanityList(host_, local_, logs_, settings_); }
  std::string ActivityLog() { return host_.files().FileBytes("C:\\CHAT\\NTRBLOG.1"); }
  bool ScreenShows(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      // The text has to begin a row; the same words further along a row do not count.
      if (host_.console().ScreenRow(row).starts_with(text)) {
        return true;
      }
    }
    return false;
  }

  // The order of the members matters: each one below is built from those above it, and they are
  // destroyed in reverse.
  FakePlatform host_;
  LocalWriter local_{host_};
  ShutdownChain chain_{host_.clock(), local_};
  Logs logs_{host_, local_};
  Settings settings_;
  ProfanityList list_;
};

TEST_F(LoadProfanityListTest, LoadsEveryLineAndAnnouncesTheFile) {
  // Mixes both kinds of line end and includes a blank line, which is kept as an empty entry. The
  // last line is cut after "THISENTRYISLONGERTH", its 19th character.
  host_.files().SetFile("c:\\chat\\profanit.lst", "darn\r\n'heck\r\n\r\nThisEntryIsLongerThan19\n");
  Load();
  EXPECT_EQ(list_.entries(),
            (std::vector<std::string>{"DARN", "'HECK", "", "THISENTRYISLONGERTH"}));
  // Named as it is on the disk, whatever case the configuration gave.
  const std::string shown = "Opening " + host_.files().HostPath("C:\\CHAT\\PROFANIT.LST");
  EXPECT_THAT(shown, HasSubstr("profanit.lst"));
  EXPECT_TRUE(ScreenShows(shown));
  EXPECT_THAT(ActivityLog(), HasSubstr(": " + shown + "\r\n"));
  EXPECT_TRUE(list_.ContainsProfanity("oh heck"));
}

TEST_F(LoadProfanityListTest, EmptyFileGivesOneEmptyEntry) {
  host_.files().SetFile(kList, "");
  Load();
  EXPECT_EQ(list_.entries(), std::vector<std::string>{""});
  EXPECT_FALSE(list_.ContainsProfanity("anything"));
}

TEST_F(LoadProfanityListTest, WithoutUseprofTheFileIsNotOpened) {
  host_.files().SetFile(kList, "darn\n");
  settings_.useProfanity = false;
  Load();
  EXPECT_TRUE(list_.entries().empty());
  // The setting is tested before the file system is asked, so not even a check for the file is
  // recorded.
  EXPECT_TRUE(host_.files().AccessesTo(kList).empty());
  EXPECT_FALSE(ScreenShows("Opening C:\\CHAT\\PROFANIT.LST"));
  EXPECT_FALSE(list_.ContainsProfanity("darn"));
}

TEST_F(LoadProfanityListTest, MissingFileLeavesTheListEmptySilently) {
  Load();
  EXPECT_TRUE(list_.entries().empty());
  EXPECT_FALSE(ScreenShows("Opening C:\\CHAT\\PROFANIT.LST"));
  EXPECT_THAT(ActivityLog(), Not(HasSubstr("PROFANIT")));
}

TEST_F(LoadProfanityListTest, FileThatIsNoRegularFileCountsAsMissing) {
  // The name exists but is not a regular file. Loading has to return before the announcement,
  // because reading a FIFO or device could block.
  host_.files().SetSpecialFile("C:\\CHAT\\PROFANIT.LST");
  Load();
  EXPECT_TRUE(list_.entries().empty());
  EXPECT_FALSE(ScreenShows("Opening C:\\CHAT\\PROFANIT.LST"));
}

TEST_F(LoadProfanityListTest, UnreadableFileStopsWithItsCode) {
  host_.files().SetFile(kList, "darn\n");
  host_.files().FailNextRead(dos::kReadFault, kList);
  try {
    Load();
    // Reached only if Load returns normally; FAIL then leaves the test at once.
    FAIL() << "the program did not stop";
  } catch (const StopProgram& stop) {
    EXPECT_TRUE(stop.error().pending());
    EXPECT_EQ(stop.error().code, dos::kReadFault);
  }
}

}  // namespace
}  // namespace nb

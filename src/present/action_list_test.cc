#include "present/action_list.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "platform/testing/fake_platform.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

TEST(ActionLineTest, FixedColumnsAndTheirCodes) {
  struct Case {
    const char* line;
    const char* verb;
    int code;
    const char* sentence;
  };
  // In the last row columns 10-11 hold "er", which is no number, so the code is 0, and the
  // sentence starts at column 14 whatever word stands there.
  const Case cases[] = {
      {"Hug       1  ` hug`s ~~.   ", "HUG", 1, "` hug`s ~~."},
      {"hug      01  x", "HUG", 1, "x"},
      {"hug      1   x", "HUG", 0, "x"},  // "1 " is no whole number
      {"hug      x1  x", "HUG", 0, "x"},
      {"wave", "WAVE", 0, ""},
      {"", "", 0, ""},
      {"verylongverb 3 tail", "VERYLONG", 0, "3 tail"},  // columns, not words
  };
  for (const Case& c : cases) {
    const ActionLine line = ParseActionLine(c.line);
    EXPECT_EQ(line.verb, c.verb) << c.line;
    EXPECT_EQ(line.targetCode, c.code) << c.line;
    EXPECT_EQ(line.sentence, c.sentence) << c.line;
  }
  // Columns past 93 are not read.
  EXPECT_EQ(ParseActionLine("hug       0  " + std::string(80, 'a') + "bbb").sentence,
            std::string(80, 'a'));
}

TEST(ActionSetsTest, VerbsMatchInAnyCaseAndTheWalkFindsTheBestLine) {
  ActionSets sets;
  // The wave line between the two pat lines splits them into separate groups.
  sets.AddLines(0, {"Hug       0  zero", "Hug       1  one", "Hug       3  three",
                    "pat       1  pat one", "wave      0  first wave", "pat       0  second"});
  EXPECT_TRUE(sets.IsActionVerb("hUg ", 0));
  // Set 1 exists but is empty, and 6 is one past the last set; both answer false.
  EXPECT_FALSE(sets.IsActionVerb("hug", 1));
  EXPECT_FALSE(sets.IsActionVerb("hug", 6));
  struct Case {
    const char* verb;
    int asked;
    const char* sentence;
    int found;
  };
  const Case cases[] = {
      {"hug", 0, "zero", 0},    {"hug", 2, "three", 3},
      {"hug", 4, "three", 3},   {"pat", 0, "pat one", 1},  // the first group's first line
      {"pat", 2, "pat one", 1},  // the second "pat" group is never looked at
      {"nope", 2, "", 2},
  };
  for (const Case& c : cases) {
    // The code goes in as the one asked for and comes out as the one found, so each case needs a
    // fresh copy.
    int code = c.asked;
    EXPECT_EQ(sets.FindActionLine(c.verb, 0, code), c.sentence) << c.verb << " " << c.asked;
    EXPECT_EQ(code, c.found) << c.verb << " " << c.asked;
  }
}

TEST(ActionFilesTest, MissingFilesLeaveTheirSetEmptyAndTheOthersLoad) {
  FakePlatform host;
  host.files().AddDirectory("/data");
  host.files().SetFile("/data/DEN.LST", "dance     0  ` dance`s.\r\n");
  host.files().AddDirectory("/data/PIT.LST");  // a directory in a file's place
  LocalWriter local(host);
  Logs logs(host, local);
  Settings settings = test::TestSettings();
  // rooms[0] is channel 251 and so set 1; the general list is never created, which makes it the
  // missing file.
  settings.rooms[0].enabled = true;
  settings.rooms[0].actionList = "DEN.LST";
  settings.rooms[1].enabled = true;
  settings.rooms[1].actionList = "PIT.LST";
  settings.rooms[2].actionList = "DEN.LST";  // not enabled: not loaded
  ActionSets sets;
  sets.LoadActionSets(host, local, logs, settings);
  EXPECT_TRUE(sets.IsActionVerb("DANCE", 1));
  EXPECT_FALSE(sets.IsActionVerb("DANCE", 0));
  EXPECT_FALSE(sets.IsActionVerb("DANCE", 3));
  bool missing = false;
  bool not_a_file = false;
  // The row a message lands on depends on what was written before it, so the whole screen is
  // searched and a hit on any row counts.
  for (int row = 1; row <= Screen::kRows; ++row) {
    missing |= host.console().ScreenRow(row).find("File Not Found: /data/NTRBACTN.LST") !=
               std::string::npos;
    not_a_file |=
        host.console().ScreenRow(row).find("Not a file: /data/PIT.LST") != std::string::npos;
  }
  EXPECT_TRUE(missing);
  EXPECT_TRUE(not_a_file);
}

// A file is read at start-up and its lines taken apart at the first
// look-up: what the sysop changes after the start is not seen, lines added
// for a set after its file keep their place behind it, and a Ctrl-Z at the
// file's end is no line.
TEST(ActionFilesTest, AFileReadAtTheStartAnswersLaterLookUps) {
  FakePlatform host;
  host.files().AddDirectory("/data");
  host.files().SetFile("/data/NTRBACTN.LST", "hug       0  ` hug`s.\r\nwave      0  waves\r\n\x1a");
  LocalWriter local(host);
  Logs logs(host, local);
  ActionSets sets;
  sets.LoadActionSets(host, local, logs, test::TestSettings());
  host.files().SetFile("/data/NTRBACTN.LST", "kiss      0  ` kiss`es.\r\n");
  sets.AddLines(0, {"hug       1  later"});
  EXPECT_TRUE(sets.IsActionVerb("hug", 0));
  EXPECT_TRUE(sets.IsActionVerb("WAVE", 0));
  EXPECT_FALSE(sets.IsActionVerb("kiss", 0));
  EXPECT_FALSE(sets.IsActionVerb("\x1a", 0));
  int code = 1;
  EXPECT_EQ(sets.FindActionLine("hug", 0, code), "` hug`s.");
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace nb

#include "config/profanity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nb {
namespace {

TEST(ContainsProfanityTest, WholeWordsAndFragments) {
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
  EXPECT_FALSE(ProfanityList({""}).ContainsProfanity("anything at all"));
  EXPECT_FALSE(ProfanityList({"'"}).ContainsProfanity("anything at all"));
  EXPECT_FALSE(ProfanityList().ContainsProfanity("anything at all"));
  // An empty file still gives one entry.
  EXPECT_EQ(ProfanityList(std::vector<std::string>{}).entries(), std::vector<std::string>{""});
}

TEST(ContainsProfanityTest, BlanksAroundAnEntryDoNotHideIt) {
  const ProfanityList list({"darn  ", "  'heck "});
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"DARN", "'HECK"}));
  EXPECT_TRUE(list.ContainsProfanity("darn"));
  EXPECT_TRUE(list.ContainsProfanity("hecking"));
}

}  // namespace
}  // namespace nb

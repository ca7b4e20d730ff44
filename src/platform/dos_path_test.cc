#include "platform/dos_path.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace nb {
namespace {

TEST(HostFormOfNameTest, MapsDrivesSeparatorsAndRelativeNames) {
  const std::map<std::string, std::string> env = {{"NBDRIVE_C", "/srv/bbs"},
                                                  {"NBDRIVE_D", "/mnt/d/"}};
  EnvLookup lookup = [&](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  struct Case {
    const char* name;
    const char* host;
  } cases[] = {
      {"C:\\CHAT\\NTRBNODE.DTA", "/srv/bbs/CHAT/NTRBNODE.DTA"},
      {"c:/chat/x", "/srv/bbs/chat/x"},
      {"C:CHAT", "/srv/bbs/CHAT"},
      {"D:\\", "/mnt/d"},
      {"E:\\BBS\\DOOR.SYS", "/BBS/DOOR.SYS"},  // unmapped drive: prefix dropped
      {"E:DOOR.SYS", "/home/node1/DOOR.SYS"},
      {"DOOR.SYS", "/home/node1/DOOR.SYS"},
      {"sub\\dir/../x", "/home/node1/sub/dir/../x"},
      {"/var//log/./x/", "/var/log/x"},
      {"C:\\BBS\\", "/srv/bbs/BBS"},
      {"", "/home/node1"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostFormOfName(c.name, lookup, "/home/node1"), c.host) << c.name;
  }
  EXPECT_EQ(HostFormOfName("a\\b", lookup, ""), "a/b");
  EXPECT_EQ(HostFormOfName("", lookup, ""), "");
  EXPECT_EQ(HostFormOfName(".\\.", lookup, "/home/node1"), "/home/node1");
  EXPECT_EQ(HostFormOfName("x\\", lookup, "rel//dir/"), "rel/dir/x");
  EXPECT_EQ(HostFormOfName("C:\\x", EnvLookup(), "/"), "/x");
}

TEST(SameNameIgnoringCaseTest, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameNameIgnoringCase("NtrbNode.Dta", "NTRBNODE.DTA"));
  EXPECT_FALSE(SameNameIgnoringCase("NODE", "NODE1"));
  EXPECT_FALSE(SameNameIgnoringCase("\x84", "\x8e"));  // CP437 a-umlaut is not folded
  // These two differ by 32 just as 'A' and 'a' do, so a fold without a range check would take them
  // for equal.
  EXPECT_FALSE(SameNameIgnoringCase("[", "{"));
}

// A tree given as a list of paths; directories end in "/".
class ListedTree : public DirectoryTree {
 public:
  explicit ListedTree(std::set<std::string> entries) : entries_(std::move(entries)) {}
  Kind KindOf(const std::string& path) override {
    // The root counts as a directory without being in the set; any other directory is found by its
    // entry with the "/" added, "/srv" by "/srv/".
    if (path == "/" || entries_.count(path + "/") != 0) {
      return Kind::kDirectory;
    }
    return entries_.count(path) != 0 ? Kind::kFile : Kind::kMissing;
  }
  bool List(const std::string& dir, std::vector<std::string>* names) override {
    // Logged before the check, so a listing that fails shows up too.
    listed.push_back(dir);
    if (KindOf(dir) != Kind::kDirectory) {
      return false;
    }
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    names->clear();
    for (const std::string& entry : entries_) {
      // The size test leaves out the entry of the directory itself, which equals the prefix.
      if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0) {
        std::string rest = entry.substr(prefix.size());
        // Only direct children count: below "/srv/" the rest "Bbs/" is taken, while "Bbs/Chat/"
        // has a slash before its end and is skipped.
        if (rest.find('/') == std::string::npos || rest.find('/') == rest.size() - 1) {
          if (rest.back() == '/') {
            rest.pop_back();
          }
          names->push_back(rest);
        }
      }
    }
    return true;
  }

  std::vector<std::string> listed;  // every directory listed, in order

 private:
  std::set<std::string> entries_;
};

// "BOTH" comes before "Both" because 'O' (0x4F) sorts below 'o' (0x6F); that order settles the
// lookup of "both", which neither entry matches exactly.
TEST(ResolveLetterCaseTest, FindsEveryComponentInAnyCase) {
  ListedTree tree({"/srv/", "/srv/Bbs/", "/srv/Bbs/Chat/", "/srv/Bbs/Chat/ntrbnode.dta",
                   "/srv/Bbs/Chat/Both", "/srv/Bbs/Chat/BOTH", "/srv/Bbs/Chat/both.x",
                   "/srv/Bbs/Chat/BOTH.X"});
  struct Case {
    const char* path;
    const char* resolved;
    bool exists;
    bool parent_exists;
  } cases[] = {
      {"/SRV/BBS/CHAT/NTRBNODE.DTA", "/srv/Bbs/Chat/ntrbnode.dta", true, true},
      {"/srv/Bbs/Chat/BOTH", "/srv/Bbs/Chat/BOTH", true, true},  // exact preferred
      {"/srv/bbs/chat/both", "/srv/Bbs/Chat/BOTH", true, true},  // else first in order
      {"/srv/bbs/chat/NewFile.Dat", "/srv/Bbs/Chat/NewFile.Dat", false, true},
      {"/srv/bbs/NoDir/NewFile", "/srv/Bbs/NoDir/NewFile", false, false},
      {"/srv/bbs/chat/ntrbnode.dta/x", "/srv/Bbs/Chat/ntrbnode.dta/x", false, false},
      {"/", "/", true, false},
  };
  for (const Case& c : cases) {
    ResolvedName r = ResolveLetterCase(c.path, tree);
    EXPECT_EQ(r.path, c.resolved) << c.path;
    EXPECT_EQ(r.exists, c.exists) << c.path;
    EXPECT_EQ(r.parent_exists, c.parent_exists) << c.path;
  }
  EXPECT_TRUE(ResolveLetterCase("/SRV/bbs", tree).is_directory);
  EXPECT_FALSE(ResolveLetterCase("/srv/bbs/chat/both.x", tree).is_directory);
  EXPECT_FALSE(ResolveLetterCase("", tree).exists);
}

TEST(ResolveLetterCaseTest, AComponentBelowAResolvedDirectoryListsOnlyThatDirectory) {
  ListedTree tree({"/srv/", "/srv/Bbs/", "/srv/Bbs/Chat/", "/srv/Bbs/Chat/ntrbnode.dta"});
  const ResolvedName chat = ResolveLetterCase("/SRV/BBS/CHAT", tree);
  ASSERT_EQ(chat.path, "/srv/Bbs/Chat");
  // Forgets the listings made on the way to chat, so that only the single lookup below is counted.
  tree.listed.clear();
  const ResolvedName node = ResolveComponent(chat, "NTRBNODE.DTA", tree);
  EXPECT_EQ(node.path, "/srv/Bbs/Chat/ntrbnode.dta");
  EXPECT_TRUE(node.exists);
  EXPECT_EQ(tree.listed, (std::vector<std::string>{"/srv/Bbs/Chat"}));
  // Below a missing directory or a file nothing is listed, and the name
  // keeps its spelling.
  tree.listed.clear();
  const ResolvedName missing = ResolveLetterCase("/srv/bbs/NoDir", tree);
  const ResolvedName below = ResolveComponent(missing, "New", tree);
  EXPECT_EQ(below.path, "/srv/Bbs/NoDir/New");
  EXPECT_FALSE(below.exists || below.parent_exists);
  EXPECT_FALSE(ResolveComponent(node, "x", tree).parent_exists);
  // "/srv" was listed to find "bbs" and "/srv/Bbs" to look for "NoDir"; "srv" matched exactly and
  // needed no listing of "/".
  EXPECT_EQ(tree.listed, (std::vector<std::string>{"/srv", "/srv/Bbs"}));
}

}  // namespace
}  // namespace nb

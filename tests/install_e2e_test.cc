// Natterby installed like a Linux program: `cmake --install` into a fresh
// prefix, and the man pages read with man -l.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/chat_nodes.h"

namespace nbtest {
namespace {

namespace fs = std::filesystem;

// What a command prints on its standard output, and its exit status.
std::pair<int, std::string> Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return {-1, out};
  }
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  return {pclose(pipe), out};
}

class InstallE2e : public ChatNodesTest {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new std::string(fs::temp_directory_path() /
                              ("natterby-prefix-" + std::to_string(getpid())));
    fs::remove_all(*prefix_);
    const auto [status, out] =
        Output(std::string(CMAKE_COMMAND) + " --install " + NB_BUILD_DIR + " --prefix " + *prefix_);
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*prefix_);
    delete prefix_;
  }
  static std::string Installed(const std::string& relative) { return *prefix_ + "/" + relative; }

  static std::string* prefix_;
};

std::string* InstallE2e::prefix_ = nullptr;

TEST_F(InstallE2e, ProgramsTextsAndManPagesLandInTheirPlaces) {
  for (const char* program : {"natterby", "natterbyf", "natterby-sysop", "natterby-door"}) {
    EXPECT_EQ(access(Installed(std::string("bin/") + program).c_str(), X_OK), 0) << program;
  }
  for (const char* text : {"NTRBPRO.DAT", "WELCOME.BBS", "NTRBACTN.LST"}) {
    EXPECT_TRUE(fs::exists(Installed(std::string("share/natterby/") + text))) << text;
  }
  for (const char* page : {"natterby", "natterbyf", "natterby-sysop"}) {
    const auto [status, out] = Output("MANWIDTH=80 man --warnings -l " +
                                      Installed(std::string("share/man/man1/") + page + ".1"));
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("NAME"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT STATUS"), std::string::npos) << page;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  }
  const auto [help_status, help] = Output(Installed("bin/natterby") + " --help");
  EXPECT_EQ(help_status, 0);
  EXPECT_NE(help.find("NBTELNET"), std::string::npos) << help;
  const auto [version_status, version] = Output(Installed("bin/natterby") + " --version");
  EXPECT_EQ(version, "natterby (Natterby Professional) 1.01\n");
  const auto [bad_status, bad] = Output(Installed("bin/natterbyf") + " --chat");
  EXPECT_EQ(bad_status, 0);
  EXPECT_EQ(bad, "natterbyf: unknown argument \"--chat\"\nUsage: natterbyf [--help | --version]\n");
}

}  // namespace
}  // namespace nbtest

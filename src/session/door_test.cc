#include "session/door.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_testing.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

class DoorTest : public test::SessionScript {};

TEST_F(DoorTest, F10DuringTheMainLoopEndsNormally) {
  RunSession();
  EXPECT_TRUE(ScreenShows("Natterby Professional v1.01 from Velmorasoft..."));
  EXPECT_TRUE(ScreenShows("Kicked out."));
  EXPECT_TRUE(ScreenShows("Goodbye."));
  EXPECT_FALSE(ScreenShows("Error Type"));
  EXPECT_TRUE(door().context().kick_requested);
  EXPECT_THAT(ActivityLog(), HasSubstr(": Entering Main Program Loop.\r\n"));
  EXPECT_THAT(ActivityLog(), HasSubstr(": Exiting Main Program Loop.\r\n"));
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
}

TEST_F(DoorTest, AValueThatDoesNotReadIsLoggedOnceAndChangesNothing) {
  WriteConfig("POSTRATE 5/3\r\n");
  RunSession();
  EXPECT_EQ(door().settings().postBurst, 5);
  EXPECT_EQ(test::CountOf(ActivityLog(), ": POSTRATE \"5/3\" does not read"), 1) << ActivityLog();
}

TEST_F(DoorTest, HangupIsALostCarrier) {
  Then([&] { host_.Hangup("SIGTERM"); });
  RunSession();
  EXPECT_TRUE(ScreenShows("Carrier lost."));
  EXPECT_TRUE(ScreenShows("Error Type 254 at "));
  // The periodic redraw of the status lines leaves the chat's cursor alone.
  int row = 1;
  while (row < Screen::kRows &&
         host_.console().ScreenRow(row).find("Carrier lost.") == std::string::npos) {
    ++row;
  }
  EXPECT_LT(row, 24);
  EXPECT_THAT(host_.console().ScreenRow(25), HasSubstr("Node: 1"));
  EXPECT_THAT(ActivityLog(), HasSubstr(": SIGTERM received: the session ends.\r\n"));
}

TEST_F(DoorTest, LibraryFailureEndsThroughTheShutdownChain) {
  Then([] { throw std::bad_alloc(); });
  RunSession();
  EXPECT_TRUE(ScreenShows("Error Type 8 at "));
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
  EXPECT_TRUE(NodeRecordOf(1).userName.empty());
}

TEST_F(DoorTest, HugeLinesAndBinaryBytesInDisplayAndActionFilesAreShownOrSkipped) {
  std::string binary;
  for (int byte = 0; byte < 256; ++byte) {
    binary.push_back(static_cast<char>(byte));
  }
  const std::string huge = std::string(100000, 'x') + binary + "\r\n" + binary + "@X1F@@@\r\n";
  host_.files().SetFile("/chat/HELLOMN.BBS", "Hello\r\n" + huge + "after\r\n");
  host_.files().SetFile("/chat/NTRBACTN.LST",
                        "wave      0  ` wave`s.\r\n" + huge + "hug       1  ` hug`s ~~.\r\n");
  Then([&] { TypeLine("wave"); });
  RunSession();
  EXPECT_TRUE(ScreenShows("You wave.")) << test::ScreenText(host_);
  EXPECT_TRUE(ScreenShows("Kicked out."));
  EXPECT_FALSE(ScreenShows("Error Type"));
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
}

TEST_F(DoorTest, MissingPromptFileEndsAtStartup) {
  Door door(host_);  // without RunSession, no prompt file is written
  door.Run();
  // The configuration's directories are read in upper case; the host finds
  // them whatever their case.
  EXPECT_THAT(ErrorLog(), HasSubstr(": /CHAT/NTRBPRO.DAT not found!"));
  EXPECT_FALSE(ScreenShows("Velmorasoft"));
}

// Every end leaves one line in the activity log that names it and why.
enum class Ending { kF10, kQuit, kTimeUp, kIdle, kSignal, kKill, kEvacuation };
struct EndingCase {
  const char* name;
  Ending ending;
  const char* logged;
};

class SessionEndTest : public test::ChatScript, public ::testing::WithParamInterface<EndingCase> {
 protected:
  void End(Ending ending) {
    switch (ending) {
      case Ending::kF10:
        break;  // once the steps are used up
      case Ending::kQuit:
        Then([&] { Type("/Q\r"); });
        break;
      case Ending::kTimeUp:
        WriteDoorSys({{door_sys::kSecondsLeft, "60"}});
        For(120);
        break;
      case Ending::kIdle:
        For(400);
        break;
      case Ending::kSignal:
        Then([&] { host_.Hangup("SIGTERM"); });
        break;
      case Ending::kKill:
        Then([&] { Post(*ann_, MsgKill, "", kCaller, 0); });
        For(5);
        break;
      case Ending::kEvacuation:
        Then([&] { Post(*ann_, MsgEvacuate); });
        For(5);
        break;
    }
  }
};

TEST_P(SessionEndTest, TheActivityLogNamesTheEndAndItsReason) {
  StartWithAnn();
  End(GetParam().ending);
  RunSession();
  EXPECT_THAT(ActivityLog(), HasSubstr(GetParam().logged)) << ActivityLog();
  EXPECT_EQ(test::CountOf(ActivityLog(), ": Session ended"), 1) << ActivityLog();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SessionEndTest,
    ::testing::Values(
        EndingCase{"F10", Ending::kF10, ": Session ended: the sysop pressed F10.\r\n"},
        EndingCase{"Quit", Ending::kQuit, ": Session ended: the caller quit.\r\n"},
        EndingCase{"TimeUp", Ending::kTimeUp, ": Session ended: the caller's time was up.\r\n"},
        EndingCase{"Idle", Ending::kIdle,
                   ": Session ended: the caller was idle too long, Error Type 253 at "},
        EndingCase{"Signal", Ending::kSignal,
                   ": Session ended: SIGTERM received, Error Type 254 at "},
        EndingCase{"Kill", Ending::kKill, ": Session ended: a sysop's /KILL.\r\n"},
        EndingCase{"Evacuation", Ending::kEvacuation, ": Session ended: a sysop's /EVAC.\r\n"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nb

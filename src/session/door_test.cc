#include "session/door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/fake_platform.h"
#include "platform/scan_codes.h"
#include "present/prompt_format.h"

namespace nb {
namespace {

// A whole session on the fake host: drop files in the current directory,
// the configuration and a small prompt file in C:\CHAT.
class DoorTest : public ::testing::Test {
 protected:
  DoorTest() {
    host_.files().AddDirectory("/chat");
    host_.files().AddDirectory("/node1");
    host_.files().SetCurrentDirectory("/node1");
    WriteDoorSys(3600);
    host_.files().SetFile("/node1/USERINFO.DAT", "x\r\n");
    host_.files().SetFile("/chat/NATTERBY.CFG", "DATAPATH /chat/\r\nMSGPATH  /chat/\r\n");
    std::string prompts(200 * kPromptRecordSize, '\0');
    SetPrompt(prompts, 122, "Kicked out.");
    SetPrompt(prompts, 125, "Welcome to the main channel.");
    SetPrompt(prompts, 127, "Goodbye.");
    SetPrompt(prompts, 129, "Carrier lost.");
    SetPrompt(prompts, 136, "You are in @SUB@.");
    SetPrompt(prompts, 104, "Say> ");
    host_.files().SetFile("/chat/NTRBPRO.DAT", prompts);
  }

  void WriteDoorSys(int seconds) {
    std::string text;
    for (int line = 1; line <= 52; ++line) {
      std::string value;
      switch (line) {
        case 1:
          value = "COM0:";
          break;
        case 4:
          value = "1";
          break;
        case 10:
          value = "JOHN Q PUBLIC";
          break;
        case 15:
          value = "10";
          break;
        case 18:
          value = std::to_string(seconds);
          break;
        case 20:
          value = "GR";
          break;
        case 34:
          value = "/chat/";
          break;
        default:
          break;
      }
      text += value + "\r\n";
    }
    host_.files().SetFile("/node1/DOOR.SYS", text);
  }

  static void SetPrompt(std::string& file, int n, const std::string& text) {
    file[n * kPromptRecordSize] = static_cast<char>(text.size());
    file.replace(n * kPromptRecordSize + 1, text.size(), text);
  }

  bool ScreenShows(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      if (host_.console().ScreenRow(row).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  FakePlatform host_;
  Door* door_ = nullptr;
  LocalWriter other_local_{host_};
  Logs other_logs_{host_, other_local_};
};

TEST_F(DoorTest, F10DuringTheMainLoopEndsNormally) {
  host_.SetWaitHook([this](int) {
    host_.console().TypeExtended(scan::kF10);
    return false;
  });
  Door door(host_);
  door.Run();
  EXPECT_TRUE(ScreenShows("Natterby Professional v1.01 from Velmorasoft..."));
  EXPECT_TRUE(ScreenShows("Kicked out."));
  EXPECT_TRUE(ScreenShows("Goodbye."));
  EXPECT_FALSE(ScreenShows("Error Type"));
  EXPECT_TRUE(door.values().kickRequested);
  const std::string log = host_.files().FileBytes("/chat/NTRBLOG.1");
  EXPECT_NE(log.find(": Entering Main Program Loop.\r\n"), std::string::npos);
  EXPECT_NE(log.find(": Exiting Main Program Loop.\r\n"), std::string::npos);
}

TEST_F(DoorTest, HangupIsALostCarrier) {
  host_.SetWaitHook([this](int) {
    host_.Hangup();
    return false;
  });
  Door door(host_);
  door.Run();
  EXPECT_TRUE(ScreenShows("Carrier lost."));
  EXPECT_TRUE(ScreenShows("Error Type 254 at "));
  // The periodic redraw of the status lines leaves the chat's cursor alone.
  EXPECT_NE(host_.console().ScreenRow(5).find("Carrier lost."), std::string::npos);
  EXPECT_NE(host_.console().ScreenRow(25).find("Node: 1"), std::string::npos);
}

TEST_F(DoorTest, IdleNodeSleepsUntilThePeriodicTick) {
  int waits = 0;
  host_.SetWaitHook([&](int) {
    if (++waits == 20) {
      host_.console().TypeExtended(scan::kF10);
    }
    return false;
  });
  Door door(host_);
  door.Run();
  // Each idle wait lasts until the next 45-tick tick is due: never a busy
  // loop, and never much longer than the tick.
  ASSERT_GE(host_.waits().size(), 19u);
  for (int ms : host_.waits()) {
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, 2500);
  }
}

TEST_F(DoorTest, MessagesFromAnotherNodeAreReadAsTheyArrive) {
  std::vector<std::int32_t> seen;
  int waits = 0;
  std::unique_ptr<MessageFile> other;
  host_.SetWaitHook([&](int) {
    MessageFile& messages = door_->shared().messages();
    seen.push_back(messages.last_read());
    if (!other) {
      // Another node appending to the same ring.
      other = std::make_unique<MessageFile>(host_, other_local_, other_logs_, door_->settings());
      ShutdownChain chain(host_.clock(), other_local_);
      other->Open(chain);
    }
    if (++waits <= 3) {
      other->PostMessage(MsgSay, "Ann", "", 0, 0, "hello " + std::to_string(waits));
    } else {
      host_.console().TypeExtended(scan::kF10);
    }
    return false;
  });
  Door door(host_);
  door_ = &door;
  door.Run();
  // Each wait finds the message appended before the previous one read.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[1], seen[0] + 1);
  EXPECT_EQ(seen[2], seen[0] + 2);
  EXPECT_EQ(seen[3], seen[0] + 3);
  EXPECT_EQ(door.shared().messages().buffer().text, "hello 3");
  // Every message event pauses 50 ms before it is handled.
  EXPECT_GE(std::count(host_.clock().pauses().begin(), host_.clock().pauses().end(), 50), 3);
}

TEST_F(DoorTest, LibraryFailureEndsThroughTheShutdownChain) {
  host_.SetWaitHook([](int) -> bool { throw std::bad_alloc(); });
  Door door(host_);
  door.Run();
  EXPECT_TRUE(ScreenShows("Error Type 8 at "));
  EXPECT_EQ(host_.files().FileBytes("/chat/NTRBNODE.DTA").substr(0, kNodeRecordSize),
            std::string(kNodeRecordSize, '\0'));
}

TEST_F(DoorTest, LowestForcedRoomTheCallerMayEnterWins) {
  host_.files().SetFile("/chat/NATTERBY.CFG",
                        "DATAPATH /chat/\r\nMSGPATH  /chat/\r\n"
                        "R1ENABLE\r\nR1FENTER\r\nR1MINSEC 100\r\n"  // this caller is level 10
                        "R2ENABLE\r\nR2FENTER\r\nR2TITLE  The Lounge\r\nR2HELLO  LOUNGE\r\n"
                        "R3ENABLE\r\nR3FENTER\r\n");
  host_.files().SetFile("/chat/LOUNGE.BBS", "Sit down, have a drink.\r\n");
  host_.files().SetFile("/chat/ALLALONE.BBS", "Nobody else is here.\r\n");
  int channel = -1;
  host_.SetWaitHook([&](int) {
    NodeRecord record;
    door_->shared().nodes().ReadNode(1, &record);
    channel = record.channel;
    host_.console().TypeExtended(scan::kF10);
    return false;
  });
  Door door(host_);
  door_ = &door;
  door.Run();
  EXPECT_EQ(channel, 252);
  EXPECT_TRUE(ScreenShows("You are in The Lounge."));
  EXPECT_TRUE(ScreenShows("Sit down, have a drink."));
  EXPECT_TRUE(ScreenShows("Nobody else is here."));
  EXPECT_TRUE(ScreenShows("Say> "));
  EXPECT_NE(host_.files().FileBytes("/chat/NTRBLOG.1").find(": Entered The Lounge.\r\n"),
            std::string::npos);
}

TEST_F(DoorTest, MissingPromptFileEndsAtStartup) {
  host_.files().RemoveFile("/chat/NTRBPRO.DAT");
  Door door(host_);
  door.Run();
  // The configuration's directories are read in upper case; the host finds
  // them whatever their case.
  EXPECT_NE(host_.files().FileBytes("/chat/NTRBERR.1").find(": /CHAT/NTRBPRO.DAT not found!"),
            std::string::npos);
  EXPECT_FALSE(ScreenShows("Velmorasoft"));
}

}  // namespace
}  // namespace nb

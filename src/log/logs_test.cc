#include "log/logs.h"

#include <gtest/gtest.h>

#include "log/local_writer.h"
#include "log/shutdown_chain.h"
#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

class LogsTest : public ::testing::Test {
 protected:
  LogsTest() : local_(host_), chain_(host_.clock(), local_), logs_(host_, local_) {
    host_.files().AddDirectory("/data");
    host_.clock().Set(DateTime{1993, 5, 9, 21, 4, 7, 55});
  }

  std::string File(const std::string& name) { return host_.files().FileBytes(name); }

  // Members are built in this order, whatever the initializer list says: local_ needs host_,
  // chain_ needs both, and logs_ keeps references to host_ and local_.
  FakePlatform host_;
  LocalWriter local_;
  ShutdownChain chain_;
  Logs logs_;
};

TEST_F(LogsTest, LineFormat) {
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(123), "12");
  EXPECT_EQ(LogLine(DateTime{1994, 1, 7, 9, 5, 3, 0}, "x"), "01/07/1994 09:05:03: x");
  EXPECT_EQ(LogLine(DateTime{1994, 1, 7, 9, 5, 3, 0}, ""), "01/07/1994 09:05:03: ");
}

TEST_F(LogsTest, FirstRunCreatesBothLogsWithSeparator) {
  logs_.Open(chain_, "/data/", 3, false);
  logs_.LogActivity("Port Opened.");
  logs_.LogError("Broken.");
  EXPECT_EQ(File("/data/NTRBLOG.3"),
            "---\r\n05/09/1993 21:04:07: Port Opened.\r\n05/09/1993 21:04:07: Broken.\r\n");
  EXPECT_EQ(File("/data/NTRBERR.3"), "---\r\n05/09/1993 21:04:07: Broken.\r\n");
  // The 25 characters take in the blank after the name, which shows that the name ends at the node
  // number.
  EXPECT_EQ(host_.console().ScreenRow(1).substr(0, 25), "CREATING /data/NTRBLOG.3 ");
  EXPECT_EQ(host_.console().ScreenRow(2).substr(0, 24), "Opening /data/NTRBLOG.3 ");
  EXPECT_EQ(host_.console().ScreenRow(3).substr(0, 24), "CREATING /data/NTRBERR.3");
}

TEST_F(LogsTest, TheCreatedLogIsNamedAsItIsOnTheDisk) {
  // NATTERBY.CFG's directories are read in capitals; the disk's own letter
  // case is what a sysop must type to find the file.
  host_.files().AddDirectory("/srv/Chat");
  logs_.Open(chain_, "/SRV/CHAT/", 4, false);
  EXPECT_EQ(host_.console().ScreenRow(1).substr(0, 29), "CREATING /srv/Chat/NTRBLOG.4 ");
}

TEST_F(LogsTest, EveryStartAppendsASeparator) {
  // With the file already there, the first screen row is "Opening" instead of "CREATING", and the
  // old text must survive in front of the new separator.
  host_.files().SetFile("/data/NTRBLOG.12", "old\r\n");
  logs_.Open(chain_, "/data/", 12, false);
  EXPECT_EQ(File("/data/NTRBLOG.12"), "old\r\n---\r\n");
  EXPECT_EQ(host_.console().ScreenRow(1).substr(0, 8), "Opening ");
}

TEST_F(LogsTest, NoLogKeepsOnlyTheErrorLog) {
  logs_.Open(chain_, "/data/", 1, true);
  logs_.LogActivity("ignored");
  // LogError still hands its text to LogActivity, which has to cope with an activity log that was
  // never opened.
  logs_.LogError("kept");
  EXPECT_FALSE(host_.files().HasFile("/data/NTRBLOG.1"));
  EXPECT_FALSE(logs_.activity_log_on());
  EXPECT_EQ(File("/data/NTRBERR.1"), "---\r\n05/09/1993 21:04:07: kept\r\n");
}

// A log whose name is a link is not kept; the session goes on, and the
// screen and the other log name the link.
TEST_F(LogsTest, ALogThatIsALinkIsNotKeptAndTheOtherLogSaysWhy) {
  host_.files().SetLink("/data/NTRBLOG.1");
  logs_.Open(chain_, "/data/", 1, false);
  EXPECT_FALSE(logs_.activity_log_on());
  const std::string why =
      "/data/NTRBLOG.1 is a symbolic link, which is not followed: the activity log is not kept.";
  EXPECT_EQ(File("/data/NTRBERR.1"), "---\r\n05/09/1993 21:04:07: " + why + "\r\n");
  std::string screen;
  for (int row = 1; row <= Screen::kRows; ++row) {
    screen += host_.console().ScreenRow(row);
  }
  EXPECT_NE(screen.find(why.substr(0, 60)), std::string::npos) << screen;
  logs_.Close();

  host_.files().SetLink("/data/NTRBERR.2");
  logs_.Open(chain_, "/data/", 2, false);
  EXPECT_EQ(File("/data/NTRBLOG.2"),
            "---\r\n05/09/1993 21:04:07: /data/NTRBERR.2 is a symbolic link, which is not "
            "followed: the error log is not kept.\r\n");
}

// A file that is written stops the start when it is a link, as any file
// that cannot be opened does, and the error log says why.
TEST_F(LogsTest, AnOpenRefusedForALinkIsNamedInTheErrorLog) {
  logs_.Open(chain_, "/data/", 1, false);
  host_.files().SetLink("/data/NTRBUSER.DTA");
  std::unique_ptr<RandomFile> file;
  try {
    logs_.CheckOpened(host_.files().OpenShared("/data/NTRBUSER.DTA", false, &file),
                      "/data/NTRBUSER.DTA");
    FAIL() << "no stop";
  } catch (const StopProgram& stop) {
    EXPECT_EQ(stop.error().code, 5);
  }
  EXPECT_EQ(File("/data/NTRBERR.1"),
            "---\r\n05/09/1993 21:04:07: /data/NTRBUSER.DTA is a symbolic link, which is not "
            "followed: the file is not opened.\r\n");
}

TEST_F(LogsTest, MissingDataDirectoryStopsWithItsCode) {
  try {
    logs_.Open(chain_, "/nowhere/", 1, false);
    // Reached only when Open returns instead of throwing.
    FAIL() << "no stop";
  } catch (const StopProgram& stop) {
    EXPECT_EQ(stop.error().code, 3);
  }
}

TEST_F(LogsTest, FailedLineWriteIsIgnored) {
  logs_.Open(chain_, "/data/", 1, false);
  // Set after Open, so that the failure hits the line "lost" and not the separator; it is used up
  // by that one write.
  host_.files().FailNextWrite(101);
  EXPECT_NO_THROW(logs_.LogActivity("lost"));
  logs_.LogActivity("after");
  EXPECT_EQ(File("/data/NTRBLOG.1"), "---\r\n05/09/1993 21:04:07: after\r\n");
}

}  // namespace
}  // namespace nb

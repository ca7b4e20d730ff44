#include "log/local_writer.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

TEST(LocalWriterTest, HeadlessReportsReachTheDiagnosticStreamAlways) {
  FakePlatform host;  // headless until a console is opened
  LocalWriter local(host);
  local.Write("Opening ");
  local.WriteLine("C:\\CHAT\\NATTERBY.CFG");
  local.LogsOpened();
  local.WriteLine("Opening C:\\CHAT\\NTRBMSGS.DTA");  // routine: only on the screen now
  local.WriteReport("MSGREC 99999 is too large");
  local.EchoReport("Error Type 5 at 0001:0002");
  // The first two calls arrive joined as one entry, and the routine line written after LogsOpened
  // is absent.
  EXPECT_EQ(host.diagnostics(),
            (std::vector<std::string>{"Opening C:\\CHAT\\NATTERBY.CFG", "MSGREC 99999 is too large",
                                      "Error Type 5 at 0001:0002"}));
  // The 29th character is the blank after the 28 of the message, so nothing may follow the name
  // directly.
  EXPECT_EQ(host.console().ScreenRow(2).substr(0, 29), "Opening C:\\CHAT\\NTRBMSGS.DTA ");
  EXPECT_EQ(host.console().ScreenRow(3).substr(0, 25), "MSGREC 99999 is too large");
}

TEST(LocalWriterTest, NothingIsEchoedWhenTheScreenIsWatched) {
  FakePlatform host;
  // A console opened as not headless silences even reports, and even before the logs are open.
  host.OpenConsole(false);
  LocalWriter local(host);
  local.WriteLine("Opening X");
  local.WriteReport("Error Opening Port.");
  EXPECT_TRUE(host.diagnostics().empty());
}

}  // namespace
}  // namespace nb

#include "log/shutdown_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/local_writer.h"
#include "log/logs.h"
#include "platform/testing/fake_platform.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

class ShutdownChainTest : public ::testing::Test {
 protected:
  ShutdownChainTest() : local_(host_), chain_(host_.clock(), local_) {}

  void Add(const std::string& unit, ReportStyle style) {
    // The unit is captured by value because the handler runs later, inside Run. It adds "!" when
    // the error is still pending as the handler begins, before its own report can clear it.
    chain_.Register(ShutdownHandler{
        .unit = unit,
        .style = style,
        .before_report =
            [this, unit](const PendingError& e) {
              trace_.push_back(unit + (e.pending() ? "!" : ""));
            },
        .after_report = nullptr,
    });
  }

  // The second field makes the error pending; the location prints as 3A41:0057, each word padded
  // to four digits.
  static PendingError Error(int code) { return PendingError{code, true, {0x3A41, 0x57}}; }

  FakePlatform host_;
  LocalWriter local_;
  ShutdownChain chain_;
  std::vector<std::string> trace_;
  std::vector<std::string> caller_;
  std::vector<std::string> logged_;
};

TEST_F(ShutdownChainTest, NewestFirstAndReportedOnce) {
  Add("helpers", ReportStyle::kLocal);
  Add("logs", ReportStyle::kLocalAndLogsTwice);
  Add("main", ReportStyle::kCaller);
  chain_.SetCallerOutput([this](std::string_view s) { caller_.emplace_back(s); });
  chain_.Run(Error(253));
  // "main" reports 253 and clears it, so the two older handlers find nothing pending and lose the
  // "!".
  EXPECT_EQ(trace_, (std::vector<std::string>{"main!", "logs", "helpers"}));
  EXPECT_EQ(caller_, (std::vector<std::string>{"Error Type 253 at 3A41:0057"}));
  // Report ends with one pause of 1000 ms, so a single entry means a single report.
  EXPECT_EQ(host_.clock().pauses(), (std::vector<int>{1000}));
  EXPECT_EQ(chain_.size(), 0u);
}

TEST_F(ShutdownChainTest, StartupErrorIsLoggedTwiceByTheLogsHandler) {
  host_.files().AddDirectory("/d");
  Logs logs(host_, local_);
  logs.Open(chain_, "/d/", 1, false);
  chain_.Run(Error(2));
  const std::string activity = host_.files().FileBytes("/d/NTRBLOG.1");
  const std::string errors = host_.files().FileBytes("/d/NTRBERR.1");
  // Each log gets the report as two lines: the first ends in a blank after "at:", the second holds
  // only the location.
  EXPECT_THAT(errors, HasSubstr("Error Type 2 at: \r\n"));
  EXPECT_THAT(errors, HasSubstr(": 3A41:0057\r\n"));
  // LogError writes the activity log too, and the handler writes it again.
  std::size_t count = 0;
  for (std::size_t at = activity.find("3A41:0057"); at != std::string::npos;
       at = activity.find("3A41:0057", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u);
  EXPECT_THAT(host_.console().ScreenRow(5), HasSubstr("Error Type 2 at 3A41:0057"));
}

TEST_F(ShutdownChainTest, FailingHandlerPassesItsErrorOn) {
  Add("first", ReportStyle::kCallerAndLogs);
  // Registered last, so it runs first. Run starts with no error; the 101 thrown here skips this
  // handler's after_report and becomes the pending error that "first" sees and reports.
  chain_.Register(ShutdownHandler{
      .unit = "failing",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = [](const PendingError&) { StopWithError(101); },
      .after_report = [this] { trace_.push_back("never"); },
  });
  chain_.SetCallerOutput([this](std::string_view s) { caller_.emplace_back(s); });
  chain_.Run(PendingError{});
  EXPECT_EQ(trace_, (std::vector<std::string>{"first!"}));
  ASSERT_EQ(caller_.size(), 1u);
  // Only the text before the location is compared, because the location depends on the file and
  // line of the StopWithError call.
  EXPECT_EQ(caller_[0].substr(0, 18), "Error Type 101 at ");
}

TEST_F(ShutdownChainTest, LibraryFailureInAHandlerIsPassedOnLikeAStop) {
  Add("first", ReportStyle::kCallerAndLogs);
  chain_.Register(ShutdownHandler{
      .unit = "failing",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = [](const PendingError&) { throw std::bad_alloc(); },
      .after_report = nullptr,
  });
  chain_.SetCallerOutput([this](std::string_view s) { caller_.emplace_back(s); });
  chain_.Run(PendingError{});
  EXPECT_EQ(trace_, (std::vector<std::string>{"first!"}));
  ASSERT_EQ(caller_.size(), 1u);
  EXPECT_EQ(caller_[0].substr(0, 16), "Error Type 8 at ");
}

TEST_F(ShutdownChainTest, NormalEndReportsNothing) {
  Add("main", ReportStyle::kCaller);
  // The style would allow a report, but a default PendingError has no location and so is not
  // pending: no pause, and an untouched screen row.
  chain_.Run(PendingError{});
  EXPECT_TRUE(host_.clock().pauses().empty());
  EXPECT_EQ(host_.console().ScreenRow(1), std::string(80, ' '));
}

TEST_F(ShutdownChainTest, SilentHandlersLeaveTheErrorForTheNextOne) {
  Add("helpers", ReportStyle::kLocal);
  Add("driver", ReportStyle::kNone);
  chain_.Run(Error(5));
  // Both names carry "!": a kNone handler neither reports the error nor clears it.
  EXPECT_EQ(trace_, (std::vector<std::string>{"driver!", "helpers!"}));
  EXPECT_THAT(host_.console().ScreenRow(1), HasSubstr("Error Type 5 at"));
}

}  // namespace
}  // namespace nb

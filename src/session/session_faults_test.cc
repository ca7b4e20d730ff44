// A file operation that fails in the middle of a session, in each unit
// that does file work: one report, the caller's record written back, the
// node's record blanked, every file closed.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/dos_error.h"
#include "session/session_testing.h"
#include "shared/shared_testing.h"

namespace nb {
namespace {

using Op = FakeFileSystem::FileOp;
using test::CountOf;

struct Fault {
  const char* what;
  Op op;
  const char* file;
  int nth;
  int code;
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.what;
}

class SessionFaultsTest : public test::ChatScript, public ::testing::WithParamInterface<Fault> {};

TEST_P(SessionFaultsTest, FailedCallMidSessionTakesTheShutdownPath) {
  const Fault& fault = GetParam();
  int written_before = 0;
  StartWithAnn();
  Then([&] {
    written_before = CountOf(ActivityLog(), "Written: John Q");
    host_.files().FailCall(fault.op, fault.nth, fault.code, false, fault.file);
    CallerTypes("hello\r");
    Post(*ann_, MsgSay, "hi John");
  });
  Then([&] {
    Move(*ann_, 0);
    AdvanceTicks(45);
  });
  Then([&] { CallerTypes("/CONFIG\r"); });
  Then([&] { AdvanceTicks(45); });
  RunSession();
  const std::string screen = test::ScreenText(host_);
  EXPECT_EQ(CountOf(screen, "Error Type " + std::to_string(fault.code) + " at "), 1) << screen;
  EXPECT_EQ(CountOf(screen, "Error Type"), 1) << screen;
  // The main program's report came first: the node file's handler then
  // sees no error and blanks the record, whatever the code was.
  EXPECT_EQ(NodeRecordOf(1).session_state(), SessionState::Offline);
  EXPECT_TRUE(NodeRecordOf(1).userName.empty());
  EXPECT_GT(CountOf(ActivityLog(), "Written: John Q"), written_before) << ActivityLog();
  // Every file written to is closed by its handler (the prompt file, only
  // ever read, closes with the program).
  ann_.reset();  // the other node's own handles
  for (const char* file :
       {"/chat/NTRBMSGS.DTA", "/chat/NTRBNODE.DTA", "/chat/NTRBSTRM.DTA", "/chat/NTRBUSER.DTA",
        "/chat/NTRBUSER.IDX", "/chat/NTRBLOG.1", "/chat/NTRBERR.1"}) {
    EXPECT_EQ(host_.files().OpenCount(file), 0) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachUnit, SessionFaultsTest,
    ::testing::Values(
        Fault{"PostingTheLine", Op::kWrite, "/chat/NTRBMSGS.DTA", 1, dos::kWriteFault},
        Fault{"LockingTheRing", Op::kLock, "/chat/NTRBMSGS.DTA", 1, dos::kAccessDenied},
        Fault{"ReadingAMessage", Op::kRead, "/chat/NTRBMSGS.DTA", 3, dos::kReadFault},
        Fault{"ReadingTheNodeFile", Op::kRead, "/chat/NTRBNODE.DTA", 1, dos::kSeekError},
        Fault{"WritingTheOwnRecord", Op::kWrite, "/chat/NTRBNODE.DTA", 1, dos::kWriteProtected},
        Fault{"ReadingAPrompt", Op::kRead, "/chat/NTRBPRO.DAT", 2, dos::kDriveNotReady}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace nb

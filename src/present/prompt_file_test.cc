#include "present/prompt_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/forwarding_platform.h"

namespace nb {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPath = "/data/NTRBPRO.DAT";

// Building the string from pointer and size keeps the zero bytes after the text, so the result is
// 129 bytes long whatever the text.
std::string Record(std::string_view text) {
  const PromptRecord record = EncodePromptRecord(text);
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

// A prompt file of `count` records, record k holding "prompt k".
std::string PromptFileBytes(int count) {
  std::string bytes;
  for (int k = 0; k < count; ++k)
    bytes += Record("prompt " + std::to_string(k));
  return bytes;
}

// The stop that `action` ends in; code -1 when it does not stop.
template <typename Action>
PendingError StopOf(Action action) {
  // Only StopProgram is caught; another exception leaves the helper and fails the test.
  try {
    action();
  } catch (const StopProgram& stop) {
    return stop.error();
  }
  // Code -1 keeps "did not stop" apart from a normal end, whose code is 0, so the checks on the
  // code fail if the action simply returns.
  return PendingError{-1, false, {}};
}

// The host as the door sees it where writers' closes of a file are seen:
// the count stands until the test says a writer closed the file.
class ClosesSeenHost : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::uint64_t WriterClosesOf(const std::string& /*name*/) override { return closes; }

  std::uint64_t closes = 0;
};

class PromptFileTest : public ::testing::Test {
 protected:
  PromptFileTest() : local_(host_), chain_(host_.clock(), local_), logs_(host_, local_) {
    host_.files().AddDirectory("/data");
    logs_.Open(chain_, "/data/", 1, false);
  }

  void OpenWith(const std::string& bytes) {
    host_.files().SetFile(kPath, bytes);
    prompts_.Open(chain_, logs_, "/data/");
  }

  // Overwrites one record in place, as a sysop's editor would.
  void PutRecord(int n, const std::string& record) {
    // The record starts at n * 129, so record 5 starts at byte 645. `record` must be a full 129
    // bytes: a shorter one would leave the tail of the old record behind it.
    std::string bytes = host_.files().FileBytes(kPath);
    bytes.replace(n * kPromptRecordSize, record.size(), record);
    host_.files().SetFile(kPath, bytes);
  }

  // The reads of the prompt file since the start.
  std::size_t Reads() {
    std::size_t reads = 0;
    for (const FakeFileSystem::Access& access : host_.files().AccessesTo(kPath)) {
      reads += access.kind == FakeFileSystem::Access::Kind::kRead ? 1 : 0;
    }
    return reads;
  }

  // Members are constructed in this order, and each later one is built from earlier ones, so the
  // declarations cannot be reordered freely.
  FakePlatform host_;
  LocalWriter local_;
  ShutdownChain chain_;
  Logs logs_;
  PromptFile prompts_{host_, local_};
};

TEST_F(PromptFileTest, ReadsTheLengthPrefixedText) {
  OpenWith(PromptFileBytes(200));
  // Junk after the text is never shown, whatever it is.
  std::string junk_after = Record("Hi");
  // Byte 0 is the length 2 and bytes 1 and 2 are "Hi", so offset 3 is the first byte past the
  // text.
  junk_after.replace(3, 5, "XYZZY");
  std::string empty_with_junk(kPromptRecordSize, 'Q');
  empty_with_junk[0] = 0;
  std::string too_long(kPromptRecordSize, 'L');
  // A length of 200 would run into record 8; the expected text stops at the 128 characters the
  // record holds.
  too_long[0] = char(200);
  PutRecord(5, junk_after);
  PutRecord(6, empty_with_junk);
  PutRecord(7, too_long);
  // The longest text that fits fills its record to the last byte.
  PutRecord(8, Record(std::string(128, 'm')));

  EXPECT_EQ(prompts_.GetPrompt(5), "Hi");
  EXPECT_EQ(prompts_.GetPrompt(6), "");
  EXPECT_EQ(prompts_.GetPrompt(7), std::string(128, 'L'));
  EXPECT_EQ(prompts_.GetPrompt(8), std::string(128, 'm'));
  // No number is special.
  EXPECT_EQ(prompts_.GetPrompt(0), "prompt 0");
  EXPECT_EQ(prompts_.GetPrompt(1), "prompt 1");
  EXPECT_EQ(prompts_.GetPrompt(199), "prompt 199");
}

TEST_F(PromptFileTest, EveryUseReadsTheFileAgain) {
  OpenWith(PromptFileBytes(200));
  EXPECT_EQ(prompts_.GetPrompt(125), "prompt 125");
  // The file changes while prompts_ is already open, so the second GetPrompt gives the new text
  // only if nothing was kept from the first.
  PutRecord(125, Record("@0B@Welcome back"));
  EXPECT_EQ(prompts_.GetPrompt(125), "@0B@Welcome back");
  // The open, its size check and two reads.
  EXPECT_EQ(host_.files().AccessesTo(kPath).size(), 2u + 2u);
}

// Where the host cannot see writers' closes, the count changes at every
// look: every use reads its record.
TEST_F(PromptFileTest, WithoutSeenClosesEachUseIsARead) {
  OpenWith(PromptFileBytes(200));
  for (int use = 0; use < 3; ++use) {
    EXPECT_EQ(prompts_.GetPrompt(105), "prompt 105");
  }
  EXPECT_EQ(Reads(), 3u);
}

// A sysop's edit is an open for writing, the write and the close: until a
// close is seen the records read stand; after one, each is read again.
TEST_F(PromptFileTest, RecordsAreReadAgainOnlyAfterAWriterClosedTheFile) {
  ClosesSeenHost host(host_);
  PromptFile prompts(host, local_);
  host_.files().SetFile(kPath, PromptFileBytes(200));
  prompts.Open(chain_, logs_, "/data/");
  for (int use = 0; use < 3; ++use) {
    EXPECT_EQ(prompts.GetPrompt(105), "prompt 105");
    EXPECT_EQ(prompts.GetPrompt(182), "prompt 182");
  }
  EXPECT_EQ(Reads(), 2u);

  PutRecord(105, Record("@0B@@SUB@ says: "));
  ++host.closes;
  EXPECT_EQ(prompts.GetPrompt(105), "@0B@@SUB@ says: ");
  EXPECT_EQ(prompts.GetPrompt(182), "prompt 182");
  EXPECT_EQ(prompts.GetPrompt(105), "@0B@@SUB@ says: ");
  EXPECT_EQ(Reads(), 4u);
}

// A file of an older release ends at prompt 199: the newer prompts read
// as the shipped texts, and a file that holds them is read as it stands.
TEST_F(PromptFileTest, NewerPromptsPastAnOlderFilesEndAreTheShippedTexts) {
  OpenWith(PromptFileBytes(200));
  EXPECT_THAT(prompts_.GetPrompt(202), HasSubstr("does not wish to be disturbed"));
  EXPECT_EQ(prompts_.GetPrompt(199), "prompt 199");
  // 1000 lies past the end of the file and has no shipped text either, so it reads as empty and
  // does not stop the program.
  EXPECT_EQ(prompts_.GetPrompt(1000), "");
  // The same object is opened again on a longer file. Record 202 now exists, so its own text wins
  // over the shipped one.
  OpenWith(PromptFileBytes(210));
  EXPECT_EQ(prompts_.GetPrompt(202), "prompt 202");
}

TEST_F(PromptFileTest, ShortOrRaggedFilesAreRefusedAtOpen) {
  // 200 records are 25800 bytes, and three more give 25803. The last case, 199 * 129 + 100 = 25771
  // bytes, is both ragged and short of 200 records; it must be reported as damaged, not as too few
  // prompts.
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {PromptFileBytes(150), "/data/NTRBPRO.DAT holds 150 prompts; 200 are needed."},
      {"", "/data/NTRBPRO.DAT holds 0 prompts; 200 are needed."},
      {PromptFileBytes(200) + "xyz",
       "/data/NTRBPRO.DAT is damaged: 25803 bytes are not a whole number of 129-byte prompts."},
      {PromptFileBytes(199) + std::string(100, 'x'), "is damaged: 25771 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case gets its own host, so a message left in the log or on the screen by one case
    // cannot satisfy the next.
    FakePlatform host;
    host.files().AddDirectory("/data");
    LocalWriter local(host);
    ShutdownChain chain(host.clock(), local);
    Logs logs(host, local);
    logs.Open(chain, "/data/", 1, false);
    host.files().SetFile(kPath, c.bytes);
    PromptFile prompts(host, local);
    const PendingError error = StopOf([&] { prompts.Open(chain, logs, "/data/"); });
    EXPECT_FALSE(error.pending()) << "a normal end";
    EXPECT_EQ(error.code, 0);
    EXPECT_THAT(host.files().FileBytes("/data/NTRBERR.1"), HasSubstr(c.message));
    bool shown = false;
    for (int row = 1; row <= 25; ++row) {
      // Only the first 30 characters are looked for, since a long message may continue on the next
      // row and each row is searched by itself.
      shown =
          shown || host.console().ScreenRow(row).find(c.message.substr(0, 30)) != std::string::npos;
    }
    EXPECT_TRUE(shown);
  }
  // Headless, the message reaches the diagnostic stream too.
  FakePlatform host;
  host.files().AddDirectory("/data");
  LocalWriter local(host);
  ShutdownChain chain(host.clock(), local);
  Logs logs(host, local);
  logs.Open(chain, "/data/", 1, false);
  host.files().SetFile(kPath, PromptFileBytes(10));
  PromptFile prompts(host, local);
  // The stop itself is not examined here; StopOf is needed to catch it so that the test can go on
  // to the diagnostics.
  StopOf([&] { prompts.Open(chain, logs, "/data/"); });
  // An assertion, not an expectation, because back() on an empty container is undefined.
  ASSERT_FALSE(host.diagnostics().empty());
  EXPECT_EQ(host.diagnostics().back(), "/data/NTRBPRO.DAT holds 10 prompts; 200 are needed.");
}

TEST_F(PromptFileTest, NoRegularFileCountsAsMissing) {
  host_.files().SetSpecialFile(kPath);  // a FIFO or a device
  const PendingError error = StopOf([&] { prompts_.Open(chain_, logs_, "/data/"); });
  EXPECT_FALSE(error.pending());
  EXPECT_THAT(host_.files().FileBytes("/data/NTRBERR.1"),
              HasSubstr("/data/NTRBPRO.DAT not found!"));
}

TEST_F(PromptFileTest, AFailedReadStopsWithItsCode) {
  OpenWith(PromptFileBytes(200));
  // Armed after the open, so the fault hits the read made by GetPrompt and not one made while
  // opening.
  host_.files().FailNextRead(dos::kSectorNotFound, kPath);
  const PendingError error = StopOf([&] { prompts_.GetPrompt(3); });
  EXPECT_TRUE(error.pending());
  EXPECT_EQ(error.code, dos::kSectorNotFound);
}

TEST_F(PromptFileTest, MissingFileIsLoggedAndEndsTheProgramNormally) {
  // The fixture creates the directory but no prompt file, so this open finds nothing at kPath.
  const PendingError error = StopOf([&] { prompts_.Open(chain_, logs_, "/data/"); });
  EXPECT_FALSE(error.pending());
  EXPECT_EQ(error.code, 0);
  const std::string errors = host_.files().FileBytes("/data/NTRBERR.1");
  EXPECT_THAT(errors, HasSubstr(": /data/NTRBPRO.DAT not found!\r\n")) << errors;
  // The first and the last occurrence are at the same place only when the message was logged once.
  EXPECT_EQ(errors.find("not found!"), errors.rfind("not found!"));  // one line
}

TEST_F(PromptFileTest, AFailedOpenStopsWithItsCode) {
  // The file is there and complete, so the stop can only come from the failure injected into the
  // open.
  host_.files().SetFile(kPath, PromptFileBytes(200));
  host_.files().FailNextOpen(dos::kAccessDenied, kPath);
  const PendingError error = StopOf([&] { prompts_.Open(chain_, logs_, "/data/"); });
  EXPECT_TRUE(error.pending());
  EXPECT_EQ(error.code, dos::kAccessDenied);
}

TEST_F(PromptFileTest, ItsHandlerReportsToTheCallerAndBothLogs) {
  OpenWith(PromptFileBytes(200));
  std::vector<std::string> to_caller;
  chain_.SetCallerOutput([&](std::string_view line) { to_caller.emplace_back(line); });
  chain_.SetLogs([&](std::string_view text) { logs_.LogError(text); },
                 [&](std::string_view text) { logs_.LogActivity(text); });
  // StopOf runs first and yields the caught error, which is then handed to the chain, as a
  // program's outermost level would do. Both outputs are set before this, or the handler's report
  // would not reach them.
  chain_.Run(StopOf([&] {
    host_.files().FailNextRead(dos::kReadFault, kPath);
    prompts_.GetPrompt(99);
  }));
  ASSERT_EQ(to_caller.size(), 1u);
  // rfind with position 0 matches only at the start of the line. The caller's line has "at"
  // without a colon, while the log's has "at:".
  EXPECT_EQ(to_caller[0].rfind("Error Type 100 at ", 0), 0u) << to_caller[0];
  EXPECT_THAT(host_.files().FileBytes("/data/NTRBERR.1"), HasSubstr("Error Type 100 at: "));
}

}  // namespace
}  // namespace nb

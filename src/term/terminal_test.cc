#include "term/terminal.h"

#include <gtest/gtest.h>

#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/testing/fake_platform.h"
#include "term/terminal_testing.h"

namespace nb {
namespace {

// Records what the caller's side receives.
class RecordingLine : public CallerLine {
 public:
  void Write(std::uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    ++writes;
  }
  void WriteString(std::string_view bytes) override {
    sent.append(bytes);
    ++writes;
  }
  bool Carrier() override { return true; }
  bool HasInput() override { return false; }
  std::uint8_t Read() override { return 0; }
  std::string sent;
  int writes = 0;  // calls of either kind: a port sends each in one run
};

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() : local_(host_), terminal_(host_, local_, drop_) { drop_.ansiCaller = true; }

  Screen& screen() { return host_.console().screen(); }
  std::string Row(int row) { return host_.console().ScreenRow(row).substr(0, 20); }

  // Order matters here: terminal_ keeps references to host_, local_ and drop_, so it is declared
  // after them and destroyed before them.
  FakePlatform host_;
  DropFile drop_;
  LocalWriter local_;
  Terminal terminal_;
  RecordingLine line_;
};

TEST_F(TerminalTest, ColourCodeSetsLocalAttributeAndSendsAnsi) {
  terminal_.AttachLine(&line_);
  terminal_.SendText("@0E@Hello");
  EXPECT_EQ(screen().attribute(), 0x0E);
  EXPECT_EQ(screen().At(1, 1).attr, 0x0E);
  // The low nibble 0xE picks "1;33" and the high nibble 0 picks "40".
  EXPECT_EQ(line_.sent, "\x1b[1;33;40mHello");
  EXPECT_EQ(AnsiColour(0x1F), "\x1b[1;37;44m");
}

TEST_F(TerminalTest, ColourCodeIsDroppedWithoutAnsi) {
  drop_.ansiCaller = false;
  terminal_.AttachLine(&line_);
  terminal_.SendText("@0E@Hello");
  EXPECT_EQ(screen().attribute(), 0x07);
  EXPECT_EQ(line_.sent, "Hello");
}

TEST_F(TerminalTest, CodeEdgeCases) {
  struct Case {
    const char* text;
    const char* substitution;
    const char* shown;
  };
  // Upper-case "@SUB@" is replaced before the text is scanned for codes, so codes it brings in are
  // obeyed. Lower-case "@sub@" survives to the scan, which writes the substitution to the screen
  // unscanned.
  const Case cases[] = {
      {"a@@b", "", "ab"},               // empty code dropped
      {"a@bc", "", "a"},                // no closing "@": code to the last char, which is skipped
      {"abc@", "", "abc"},              // a final single "@" ends processing
      {"x@sub@y", "Z@1", "xZ@1y"},      // lower-case SUB shows the substitution as it is
      {"@SUB@", "@0C@x", "x"},          // codes inside an upper-case substitution act
      {"x@SUB@y", "@SUB@", "x@SUB@y"},  // inserted text is not replaced again
      {"n@FOO@m", "", "nm"},            // unknown codes dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    screen().ClearWindow();
    terminal_.SendText(c.text, c.substitution);
    EXPECT_EQ(Row(1), (std::string(c.shown) + std::string(20, ' ')).substr(0, 20));
  }
}

TEST_F(TerminalTest, SubstitutedColourAndNonHexCode) {
  terminal_.AttachLine(&line_);
  terminal_.SendText("@SUB@", "@0C@x");
  EXPECT_EQ(screen().At(1, 1).attr, 0x0C);
  line_.sent.clear();
  // Two characters between "@" signs are taken as a colour without a check for hex digits; "zz"
  // reads as 0, which gives black on black.
  terminal_.SendText("@zz@");
  EXPECT_EQ(screen().attribute(), 0x00);
  EXPECT_EQ(line_.sent, "\x1b[0;30;40m");
}

TEST_F(TerminalTest, FormFeedClearsBothScreensMidText) {
  terminal_.AttachLine(&line_);
  int clears = 0;
  // A hook replaces the terminal's own window clearing, so it has to clear the window itself.
  terminal_.SetClearScreenHook([&] {
    ++clears;
    screen().ClearWindow();
  });
  terminal_.SendLine("first");
  terminal_.SendText("gone\fkept");
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(Row(1), "kept                ");
  // An ANSI caller gets the ANSI clear and home too, which terminals of
  // the xterm family obey where they ignore the form feed.
  EXPECT_EQ(line_.sent, "first\r\ngone\f\x1b[2J\x1b[Hkept");
  line_.sent.clear();
  drop_.ansiCaller = false;
  terminal_.SendText("\f");
  EXPECT_EQ(line_.sent, "\f");
}

TEST_F(TerminalTest, BellFollowsTheDropFileFlags) {
  terminal_.AttachLine(&line_);
  drop_.pageBell = false;
  drop_.callerAlarm = true;
  // Byte 7 and "@BELL@" both ring, hence two bells on the line.
  terminal_.SendText("\a@BELL@");
  EXPECT_EQ(screen().bells(), 0);
  EXPECT_EQ(line_.sent, "\a\a");
  drop_.pageBell = true;
  drop_.callerAlarm = false;
  terminal_.SendText("\a");
  EXPECT_EQ(screen().bells(), 1);
  EXPECT_EQ(line_.sent, "\a\a");
}

TEST_F(TerminalTest, EachTextReachesTheLineInOnePiece) {
  struct Case {
    const char* text;
    const char* substitution;
    LineEnd line_end;
    const char* sent;
  };
  const Case cases[] = {
      {"@0E@Hello @SUB@!", "you", LineEnd::kEnd, "\x1b[1;33;40mHello you!\r\n"},
      {"ring\a@BELL@ @07@x", "", LineEnd::kNone, "ring\a\a \x1b[0;37;40mx"},
      {"gone\fkept", "", LineEnd::kNone, "gone\f\x1b[2J\x1b[Hkept"},
      {"plain", "", LineEnd::kEnd, "plain\r\n"},
  };
  drop_.callerAlarm = true;
  terminal_.AttachLine(&line_);
  for (const Case& c : cases) {
    line_.sent.clear();
    line_.writes = 0;
    terminal_.SendText(c.text, c.substitution, c.line_end);
    EXPECT_EQ(line_.sent, c.sent) << c.text;
    EXPECT_EQ(line_.writes, 1) << c.text;
  }
  line_.writes = 0;
  terminal_.KillLine();
  EXPECT_EQ(line_.writes, 1);
}

TEST_F(TerminalTest, LocalOnlyWithoutPortAndLineEnds) {
  terminal_.SendLine("");
  terminal_.SendLine("two");
  EXPECT_EQ(Row(2), "two                 ");
  EXPECT_EQ(screen().cursor_row(), 3);
  EXPECT_FALSE(terminal_.port_open());
  EXPECT_FALSE(terminal_.RemoteKeyWaiting());
  EXPECT_EQ(terminal_.ReadRemoteKey(), 0);
}

TEST_F(TerminalTest, KillLineAndMoveCursor) {
  terminal_.AttachLine(&line_);
  terminal_.SendText("half typed");
  terminal_.KillLine();
  EXPECT_EQ(Row(1), std::string(20, ' '));
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(line_.sent, "half typed\r\x1b[K");
  terminal_.MoveCursor(5, 7);
  EXPECT_EQ(screen().cursor_column(), 5);
  EXPECT_EQ(screen().cursor_row(), 7);
  // The sequence is seven bytes long and names the row before the column.
  EXPECT_EQ(line_.sent.substr(line_.sent.size() - 7), "\r\x1b[7;5f");

  drop_.ansiCaller = false;
  line_.sent.clear();
  terminal_.KillLine();
  // A caller without ANSI gets the line blanked by 78 spaces, and as many backspaces bring the
  // cursor back to column 1.
  EXPECT_EQ(line_.sent, "\r" + std::string(78, ' ') + std::string(78, '\b'));
  line_.sent.clear();
  terminal_.MoveCursor(1, 1);
  EXPECT_EQ(line_.sent, "");
}

TEST_F(TerminalTest, LocalCursorStaysAboveTheStatusLines) {
  terminal_.AttachLine(&line_);
  // With the window's last row at 23, a move to row 24 is held at 23 on the local screen only.
  screen().SetWindow(1, 23);
  terminal_.MoveCursor(1, 24);
  EXPECT_EQ(screen().cursor_row(), 23);
  EXPECT_EQ(line_.sent, "\r\x1b[24;1f");  // the caller's row 24 is theirs
}

// A port's driver as far as its IRQ goes: one that takes it from the
// settings and serves 0 to 15 but the cascade, or one that takes none.
class IrqOpener : public PortOpener {
 public:
  explicit IrqOpener(bool takes_irq) : takes_irq_(takes_irq) {}
  CallerLine* Open(const PortSettings&) override { return nullptr; }
  void Close() override {}
  bool TakesIrq() const override { return takes_irq_; }
  bool ServesIrq(int irq) const override { return irq >= 0 && irq <= 15 && irq != 2; }

 private:
  bool takes_irq_;
};

TEST(TerminalStartTest, OnlyAnIrqTheDriverCannotServeRefusesTheStart) {
  const struct {
    const char* setting;
    bool takes_irq;
    bool starts;
    bool noted;  // one activity-log line says the text is no number
  } cases[] = {
      {"", true, true, false},     {"5", true, true, false},
      {" 10 ", true, true, false}, {"$5", true, true, false},
      {"abc", true, true, true},   {"0x4", true, true, true},
      {"2", true, false, false},   {"16", true, false, false},
      {"-3", true, false, false},  {"99999999999", true, false, false},
      {"2", false, true, false},   {"abc", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + (c.takes_irq ? " (UART)" : " (FOSSIL)"));
    FakePlatform host;
    host.files().AddDirectory("/data");
    host.SetEnv("NBIRQID", c.setting);
    LocalWriter local(host);
    ShutdownChain chain(host.clock(), local);
    Logs logs(host, local);
    logs.Open(chain, "/data/", 1, false);
    DropFile drop;
    drop.lines[door_sys::kComPort] = "COM1:";
    Terminal terminal(host, local, drop);
    IrqOpener opener(c.takes_irq);
    terminal.SetPortOpener(&opener);
    bool started = true;
    try {
      terminal.Start(chain, logs);
    } catch (const StopProgram&) {
      started = false;
    }
    EXPECT_EQ(started, c.starts);
    const std::string log = host.files().FileBytes("/data/NTRBLOG.1");
    const std::string note = std::string("NBIRQID is ") + c.setting +
                             ", which is no number: the driver's own interrupt is used.";
    EXPECT_EQ(log.find(note) != std::string::npos, c.noted) << log;
    EXPECT_EQ(log.find("NBIRQID"), log.rfind("NBIRQID")) << log;  // once at most
  }
}

// A caller on COM1 whose terminal is asked for its character set
// (NBCHARSET=auto) and does not answer in time.
struct CallerOnCom1 {
  class SideOpener : public PortOpener {
   public:
    explicit SideOpener(test::CallerSide& side) : side_(side) {}
    CallerLine* Open(const PortSettings&) override { return &side_; }
    void Close() override {}

   private:
    test::CallerSide& side_;
  };

  CallerOnCom1() {
    host.files().AddDirectory("/data");
    host.SetEnv("NBCHARSET", "auto");
    logs.Open(chain, "/data/", 1, false);
    drop.lines[door_sys::kComPort] = "COM1:";
    drop.ansiCaller = true;
    terminal.SetPortOpener(&opener);
    terminal.Start(chain, logs);
    terminal.OpenPortSession();
    side.sent.clear();
  }

  std::string Keys() {
    std::string keys;
    while (terminal.RemoteKeyWaiting()) {
      keys.push_back(static_cast<char>(terminal.ReadRemoteKey()));
    }
    return keys;
  }
  std::string Log() { return host.files().FileBytes("/data/NTRBLOG.1"); }

  FakePlatform host;
  LocalWriter local{host};
  ShutdownChain chain{host.clock(), local};
  Logs logs{host, local};
  DropFile drop;
  test::CallerSide side;
  SideOpener opener{side};
  Terminal terminal{host, local, drop};
};

TEST(TerminalKeysTest, ALateAnswerIsNoKeyAndTheFirstOneStillDecides) {
  struct Case {
    const char* typed;
    const char* keys;
    bool utf8;
  } cases[] = {
      {"hi\x1b[3;2R!", "hi!", true},            // one column on: UTF-8 from now on
      {"hi\x1b[3;3R!\x1b[3;2R", "hi!", false},  // CP437; a later report answers nothing
      {"hi\x1b[3;", "hi", false},               // no report yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CallerOnCom1 caller;
    EXPECT_NE(caller.Log().find("The caller's terminal speaks CP437."), std::string::npos);
    caller.side.Type(c.typed);
    EXPECT_EQ(caller.Keys(), c.keys);
    caller.terminal.SendText("\xdb");
    EXPECT_EQ(caller.side.sent, c.utf8 ? "\u2588" : "\xdb");
    EXPECT_EQ(caller.Log().find("answered late") != std::string::npos, c.utf8) << caller.Log();
  }
}

TEST(TerminalKeysTest, ALoneEscapeEndsTheIdleWaitShortlyAndIsOneKey) {
  CallerOnCom1 caller;
  caller.side.Type("\x1b");
  EXPECT_FALSE(caller.terminal.RemoteKeyWaiting());
  const int wait_ms = caller.terminal.MillisecondsUntilKeyDue(3000);
  EXPECT_GT(wait_ms, 100);
  EXPECT_LE(wait_ms, 300);
  caller.host.clock().Advance(wait_ms);
  EXPECT_EQ(caller.Keys(), "\x1b");
  EXPECT_EQ(caller.terminal.MillisecondsUntilKeyDue(3000), 3000);
}

}  // namespace
}  // namespace nb

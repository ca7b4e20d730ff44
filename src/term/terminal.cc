#include "term/terminal.h"

#include <algorithm>

#include "config/door_sys_format.h"
#include "config/drop_file.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "term/caller_charset.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kFormFeed = 12;
// What ends a run of plain text in SendText: the two controls and a code.
constexpr char kTextStopChars[] = {kBell, kFormFeed, '@'};
constexpr std::string_view kTextStops(kTextStopChars, std::size(kTextStopChars));
constexpr const char* kChatClosedText =
    "The chat is not available just now. Please try again later.";

// Foreground and background SGR texts for the PC attribute's nibbles.
constexpr const char* kForeground[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35",
                                         "0;33", "0;37", "1;30", "1;34", "1;32", "1;36",
                                         "1;31", "1;35", "1;33", "1;37"};
constexpr const char* kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

constexpr std::string_view kSub = "@SUB@";

// "@SUB@" in the text as passed is replaced once per occurrence; the
// inserted substitution is not searched again.
std::string Substitute(std::string_view text, std::string_view substitution) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(kSub, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, hit - pos));
    out.append(substitution);
    pos = hit + kSub.size();
  }
}

// Whether the text has a number's form as TextNumber reads it: a sign and
// decimal digits, or "$" and hex digits, whatever their size.
bool HasNumberForm(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return false;
  }
  text.remove_prefix(first);
  std::string_view digits = "0123456789";
  if (text.front() == '$') {
    digits = "0123456789ABCDEFabcdef";
    text.remove_prefix(1);
  } else if (text.front() == '+' || text.front() == '-') {
    text.remove_prefix(1);
  }
  return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

// Whether an output code is `word` (upper case) in any letter case.
bool IsCode(std::string_view code, std::string_view word) {
  return code.size() == word.size() &&
         std::equal(code.begin(), code.end(), word.begin(),
                    [](char typed, char upper) { return UpperLetter(typed) == upper; });
}

}  // namespace

int PortNumberOf(std::string_view line1) {
  if (UpperCase(line1.substr(0, 3)) != "COM") {
    return -1;
  }
  return line1.size() > 3 ? TextNumber(line1.substr(3, 1)) : 0;
}

std::string AnsiColour(std::uint8_t attribute) {
  // Blinking backgrounds 8..15 have no colour of their own on a terminal;
  // they show as their low three bits.
  return std::string("\x1b[") + kForeground[attribute & 0x0F] + ";" +
         kBackground[(attribute >> 4) & 0x07] + "m";
}

Terminal::Terminal(Platform& platform, LocalWriter& local, const DropFile& drop)
    : platform_(platform), local_(local), drop_(drop) {}

void Terminal::Start(ShutdownChain& chain, Logs& logs) {
  logs_ = &logs;
  local_mode_ = false;
  line_ = nullptr;
  chain.Register(ShutdownHandler{
      .unit = "terminal",
      .style = ReportStyle::kLocalAndLogs,
      .before_report = nullptr,
      .after_report = [this] { ClosePortSession(); },
  });
  LoadPortSettings();
  CheckIrqSetting();
  // COM9 names no port this program can open.
  if (!PortIsOpenable()) {
    RefuseTheStart("Illegal Com Port: " + drop_.Line(door_sys::kComPort));
  }
}

void Terminal::RefuseTheStart(const std::string& text) {
  if (logs_ != nullptr) {
    logs_->LogActivity(text);
  }
  local_.WriteReport(text);
  StopNormally();
}

std::string Terminal::IrqSetting() const {
  return TrimRight(TrimLeft(platform_.GetEnv("NBIRQID")));
}

// A driver that leaves the interrupt to a resident one (the FOSSIL build)
// never uses NBIRQID, whatever it says.
bool Terminal::DriverTakesIrq() const {
  return opener_ != nullptr && opener_->TakesIrq();
}

// A text that is no number reads as 0, the driver's own IRQ; a number too
// large for TextNumber reads as 0 too, but names no IRQ a driver has.
bool Terminal::IrqIsServed() const {
  const std::string setting = IrqSetting();
  if (!DriverTakesIrq() || !HasNumberForm(setting)) {
    return true;
  }
  const bool overflow =
      irq_ == 0 && setting.find_first_of("123456789ABCDEFabcdef") != std::string::npos;
  return !overflow && opener_->ServesIrq(irq_);
}

void Terminal::CheckIrqSetting() {
  if (port_number_ == 0 || !DriverTakesIrq()) {
    return;
  }
  const std::string setting = IrqSetting();
  if (!setting.empty() && !HasNumberForm(setting)) {
    if (logs_ != nullptr) {
      logs_->LogActivity("NBIRQID is " + setting +
                         ", which is no number: the driver's own interrupt is used.");
    }
    return;
  }
  if (!IrqIsServed()) {
    RefuseTheStart("NBIRQID is " + setting +
                   ": the serial port's interrupt must be 1 or 3 to 15 (2 joins the two "
                   "interrupt controllers).");
  }
}

void Terminal::LoadPortSettings() {
  port_number_ = PortNumberOf(drop_.Line(door_sys::kComPort));
  rate_ = TextNumber(drop_.Line(door_sys::kLockedRate));
  seven_even_ = drop_.Line(door_sys::kDataBits) == "7";
  // Blanks around the number are a shell's, not the sysop's meaning.
  irq_ = TextNumber(IrqSetting());
  base_address_ = TextNumber(platform_.GetEnv("NBBASEID"));
}

PortSettings Terminal::CurrentPortSettings() const {
  return PortSettings{port_number_, rate_,         seven_even_,
                      irq_,         base_address_, CallerConnection(platform_, drop_)};
}

bool Terminal::PortIsOpenable() const {
  return port_number_ >= 0 && port_number_ <= 8;
}

// A local session's caller is the console's keyboard. Without a screen
// the console has none, and the session could only time out; a sysop who
// asks for no console (NBCONSOLE=none) runs it so on purpose.
void Terminal::RefuseLocalSessionWithoutConsole() {
  if (!platform_.console().headless() || platform_.GetEnv("NBCONSOLE") == "none") {
    return;
  }
  const std::string why = platform_.console().why_headless();
  RefuseTheStart(
      "A local session (COM0) needs the console's keyboard, and this console has no screen: " +
      (why.empty() ? std::string("run it on a terminal that can place its cursor") : why) + ".");
}

void Terminal::OpenPortSession() {
  session_opened_ = true;
  if (port_number_ == 0) {
    RefuseLocalSessionWithoutConsole();
    local_mode_ = true;
    return;
  }
  if (logs_ != nullptr) {
    logs_->LogActivity("Opening Port #" + NumberText(port_number_) + ", IRQ: " + NumberText(irq_) +
                       ", BaseAddr: " + NumberText(base_address_));
  }
  if (line_ == nullptr && opener_ != nullptr) {
    line_ = opener_->Open(CurrentPortSettings());
  }
  if (line_ == nullptr) {
    local_.WriteReport("Error Opening Port.");
    StopNormally();
  }
  if (logs_ != nullptr) {
    logs_->LogActivity("Port Opened.");
  }
  ChooseCallerCharset();
}

void Terminal::ChooseCallerCharset() {
  const CharsetChoice choice = CharsetChoiceOf(platform_.GetEnv("NBCHARSET"));
  // The question is an ANSI one; a plain caller's terminal would print it.
  const bool ask = choice == CharsetChoice::kAuto && drop_.ansiCaller;
  bool answered = false;
  const bool utf8 =
      choice == CharsetChoice::kUtf8 ||
      (ask && TerminalSpeaksUtf8(*line_, platform_.clock(), &typed_ahead_, &answered));
  charset_answer_due_ = ask && !answered;
  if (choice == CharsetChoice::kAuto && logs_ != nullptr) {
    logs_->LogActivity(utf8 ? "The caller's terminal speaks UTF-8."
                            : "The caller's terminal speaks CP437.");
  }
  if (utf8) {
    TakeUtf8Line();
  }
}

void Terminal::TakeUtf8Line() {
  utf8_line_ = std::make_unique<Utf8CallerLine>(*line_);
  line_ = utf8_line_.get();
}

// A terminal slow to answer (over a long or busy line) is served in CP437
// until its answer comes, and in what it speaks from then on. A report
// after that one answers nothing of ours.
void Terminal::HearLateCharsetAnswer(int column) {
  if (!charset_answer_due_ || line_ == nullptr) {
    return;
  }
  charset_answer_due_ = false;
  if (ColumnMeansUtf8(column) && utf8_line_ == nullptr) {
    TakeUtf8Line();
    if (logs_ != nullptr) {
      logs_->LogActivity("The caller's terminal answered late: it speaks UTF-8.");
    }
  }
}

// A start that ends before the caller's line was opened (a full disk, a
// node already in use) would leave the caller looking at nothing: the line
// is opened just long enough to say so.
void Terminal::SayTheChatIsClosed(std::string_view why) {
  if (session_opened_ || opener_ == nullptr) {
    return;
  }
  session_opened_ = true;
  // The start may have ended before Start read the port's settings.
  LoadPortSettings();
  if (port_number_ == 0 || !PortIsOpenable() || !IrqIsServed()) {
    return;
  }
  line_ = opener_->Open(CurrentPortSettings());
  if (line_ == nullptr) {
    return;
  }
  if (CarrierPresent()) {
    if (!why.empty()) {
      SendLine(why);
    }
    SendLine(kChatClosedText);
  }
  // The logs may be closed by now: the port goes without a log line.
  opener_->Close();
  line_ = nullptr;
}

void Terminal::ClosePortSession() {
  if (line_ == nullptr) {
    return;
  }
  if (opener_ != nullptr) {
    opener_->Close();
  }
  line_ = nullptr;
  utf8_line_.reset();
  if (logs_ != nullptr) {
    logs_->LogActivity("Port Closed.");
  }
}

void Terminal::Bell(std::string& run) {
  if (drop_.pageBell) {
    platform_.console().screen().Put(kBell);
  }
  if (line_ != nullptr && drop_.callerAlarm) {
    run.push_back(static_cast<char>(kBell));
  }
}

void Terminal::ClearScreens(std::string& run) {
  if (clear_hook_) {
    clear_hook_();
  } else {
    platform_.console().screen().ClearWindow();
  }
  if (line_ != nullptr) {
    run.push_back(static_cast<char>(kFormFeed));
    // Terminals of the xterm family take a form feed for a line feed.
    if (drop_.ansiCaller) {
      run.append("\x1b[2J\x1b[H");
    }
  }
}

void Terminal::PutText(std::string_view text, std::string& run) {
  platform_.console().screen().Write(text);
  if (line_ != nullptr) {
    run.append(text);
  }
}

void Terminal::HandleCode(std::string_view code, std::string_view substitution, std::string& run) {
  if (code.size() == 2) {
    if (!drop_.ansiCaller) {
      return;
    }
    // Hex digits read alike in either case.
    const char hex[] = {'$', code[0], code[1]};
    const auto attribute = static_cast<std::uint8_t>(TextNumber(std::string_view(hex, 3)));
    platform_.console().screen().SetAttribute(attribute);
    if (line_ != nullptr) {
      run.append(AnsiColour(attribute));
    }
  } else if (IsCode(code, "SUB")) {
    platform_.console().screen().Write(substitution);
    if (line_ != nullptr) {
      run.append(substitution);
    }
  } else if (IsCode(code, "BELL")) {
    Bell(run);
  }
}

void Terminal::SendText(std::string_view text_in, std::string_view substitution_in,
                        LineEnd line_end) {
  // Texts are cut to kMaxText characters; only a text with "@SUB@" in it
  // is copied, to substitute into.
  const std::string_view substitution = substitution_in.substr(0, kMaxText);
  std::string substituted;
  std::string_view text = text_in.substr(0, kMaxText);
  if (text.find(kSub) != std::string_view::npos) {
    substituted = Substitute(text, substitution);
    text = std::string_view(substituted).substr(0, kMaxText);
  }
  Screen& screen = platform_.console().screen();
  // What the caller's line gets, written at the end in one piece: a port
  // sends a piece with one run of its transmitter's interrupt, not one for
  // each character or code.
  std::string run;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    if (ch == kBell) {
      Bell(run);
      ++i;
    } else if (ch == kFormFeed) {
      ClearScreens(run);
      ++i;
    } else if (ch == '@') {
      // The code runs to the next "@"; without one, to the last character,
      // which is skipped too.
      const std::size_t close = text.find('@', i + 1);
      if (close == std::string_view::npos) {
        const std::size_t last = n - 1;
        HandleCode(i + 1 < last ? text.substr(i + 1, last - i - 1) : std::string_view(),
                   substitution, run);
        i = n;
      } else {
        HandleCode(text.substr(i + 1, close - i - 1), substitution, run);
        i = close + 1;
      }
    } else {
      const std::size_t end = std::min(text.find_first_of(kTextStops, i), n);
      PutText(text.substr(i, end - i), run);
      i = end;
    }
  }
  if (line_end == LineEnd::kEnd) {
    screen.NewLine();
    if (line_ != nullptr) {
      run.append("\r\n");
    }
  }
  if (line_ != nullptr && !run.empty()) {
    line_->WriteString(run);
  }
}

void Terminal::KillLine() {
  Screen& screen = platform_.console().screen();
  screen.MoveTo(1, screen.cursor_row());
  screen.ClearToEndOfLine();
  if (line_ != nullptr) {
    // In one piece, as SendText writes.
    line_->WriteString(drop_.ansiCaller ? std::string("\r\x1b[K")
                                        : "\r" + RepeatText(" ", 78) + RepeatText("\b", 78));
  }
}

void Terminal::MoveCursor(int x, int y) {
  // Locally the cursor stays in the chat window: below it are the sysop's
  // status lines, which the caller does not have.
  Screen& screen = platform_.console().screen();
  screen.MoveTo(x, std::min(y, screen.window_bottom()));
  if (line_ != nullptr && drop_.ansiCaller) {
    line_->WriteString("\r\x1b[" + NumberText(y) + ";" + NumberText(x) + "f");
  }
}

int Terminal::cursor_column() const {
  return platform_.console().screen().cursor_column();
}

int Terminal::cursor_row() const {
  return platform_.console().screen().cursor_row();
}

bool Terminal::CarrierPresent() {
  // A hang-up signal from the BBS is a dropped carrier, in local mode too.
  if (platform_.HangupRequested()) {
    if (!hangup_logged_ && logs_ != nullptr) {
      hangup_logged_ = true;
      logs_->LogActivity(platform_.HangupCause() + " received: the session ends.");
    }
    return false;
  }
  if (local_mode_) {
    return true;
  }
  return line_ != nullptr && line_->Carrier();
}

bool Terminal::DecodeKeys() {
  const std::uint32_t now = platform_.clock().Ticks();
  while (!keys_.KeyReady()) {
    if (!typed_ahead_.empty()) {
      keys_.Feed(static_cast<std::uint8_t>(typed_ahead_.front()), now);
      typed_ahead_.erase(0, 1);
    } else if (line_ != nullptr && line_->HasInput()) {
      keys_.Feed(line_->Read(), now);
    } else {
      break;
    }
    if (const int column = keys_.TakeReportedColumn(); column != 0) {
      HearLateCharsetAnswer(column);
    }
  }
  keys_.Expire(now);
  return keys_.KeyReady();
}

bool Terminal::RemoteKeyWaiting() {
  return DecodeKeys();
}

std::uint8_t Terminal::ReadRemoteKey() {
  return ReadCallerKey().ch;
}

CallerKey Terminal::ReadCallerKey() {
  DecodeKeys();
  return keys_.TakeKey();
}

int Terminal::MillisecondsUntilKeyDue(int limit_ms) {
  if (!keys_.sequence_pending()) {
    return limit_ms;
  }
  return platform_.clock().MillisecondsUntilTicks(keys_.deadline_ticks(), limit_ms);
}

}  // namespace nb

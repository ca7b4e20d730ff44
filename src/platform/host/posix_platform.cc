#include "platform/host/posix_platform.h"

#include "platform/posix/hangup_signals.h"

#include <malloc.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/console/console_target.h"
#include "platform/console/posix_console.h"
#include "platform/cp437.h"
#include "platform/line/posix_serial_line.h"
#include "platform/posix/event_waiter.h"
#include "platform/posix/machine_id.h"
#include "platform/posix/posix_bells.h"
#include "platform/posix/posix_files.h"

namespace nb {

namespace {

class PosixClock : public Clock {
 public:
  // `before_pause` runs before each pause, as before each wait: the
  // console is painted and the caller's line sends what it gathered.
  // `sleep` sleeps the milliseconds given.
  PosixClock(std::function<void()> before_pause, std::function<void(int)> sleep)
      : before_pause_(std::move(before_pause)), sleep_(std::move(sleep)) {}

  // The time zone's rules are looked up once a minute: offsets change
  // on whole minutes, so within one the seconds are counted on.
  DateTime Now() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t minute_start = now.tv_sec - (now.tv_sec % 60 + 60) % 60;
    if (minute_start != read_minute_start_) {
      read_ = LocalTime(minute_start);
      read_minute_start_ = minute_start;
    }
    const int into = static_cast<int>(now.tv_sec - minute_start);
    DateTime when = read_;
    if (read_.second + into <= 59) {
      when.second += into;
    } else {
      // An offset with seconds of its own (old local mean times) carries
      // into the next minute: that reading is taken whole.
      when = LocalTime(now.tv_sec);
    }
    when.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
    return when;
  }

  // The count changes at most once a hundredth: a loop's pass asks it
  // several times within one.
  std::uint32_t Ticks() override {
    const std::int64_t steady = SteadyCentiseconds();
    if (!ticks_read_ || steady != ticks_steady_) {
      ticks_ = ClockTicks(TimeOfDay(steady));
      ticks_steady_ = steady;
      ticks_read_ = true;
    }
    return ticks_;
  }
  // An idle loop asks for the same count before each wait until the tick
  // comes: the hundredth that reads it is looked for once.
  int MillisecondsUntilTicks(std::uint32_t due, int limit_ms) override {
    if (!first_known_ || due != first_due_) {
      first_hundredth_ = FirstHundredthReading(due);
      first_due_ = due;
      first_known_ = true;
    }
    return MillisecondsUntilHundredth(TimeOfDay(SteadyCentiseconds()), first_hundredth_, limit_ms);
  }

  void PauseMs(int milliseconds) override {
    if (milliseconds <= 0) {
      return;
    }
    before_pause_();
    sleep_(milliseconds);
  }

 private:
  static DateTime LocalTime(time_t seconds) {
    struct tm local;
    localtime_r(&seconds, &local);
    DateTime when;
    when.year = local.tm_year + 1900;
    when.month = local.tm_mon + 1;
    when.day = local.tm_mday;
    when.hour = local.tm_hour;
    when.minute = local.tm_min;
    // A leap second shows as the last second of its minute.
    when.second = std::min(local.tm_sec, 59);
    return when;
  }

  // The local time of day at `steady` (a SteadyCentiseconds reading),
  // carried forward on the monotonic clock from a reading of the local
  // time at most a minute old: the time zone's rules are looked up once a
  // minute, not at every tick count. A change of the clock or of summer
  // time is followed within the minute.
  DateTime TimeOfDay(std::int64_t steady) {
    constexpr std::int64_t kReanchorCentis = 60 * 100;
    constexpr std::int64_t kDayCentis = 86400LL * 100;
    if (!anchored_ || steady - anchor_steady_ >= kReanchorCentis || steady < anchor_steady_) {
      const DateTime now = Now();
      anchor_steady_ = SteadyCentiseconds();
      anchor_centis_ = ((now.hour * 60LL + now.minute) * 60 + now.second) * 100 + now.hundredths;
      anchored_ = true;
    }
    const std::int64_t centis = (anchor_centis_ + steady - anchor_steady_) % kDayCentis;
    DateTime when;
    when.hour = static_cast<int>(centis / 360000);
    when.minute = static_cast<int>(centis / 6000 % 60);
    when.second = static_cast<int>(centis / 100 % 60);
    when.hundredths = static_cast<int>(centis % 100);
    return when;
  }
  static std::int64_t SteadyCentiseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 100LL + now.tv_nsec / 10'000'000;
  }

  std::function<void()> before_pause_;
  std::function<void(int)> sleep_;
  time_t read_minute_start_ = -1;
  DateTime read_;  // the local time at read_minute_start_
  bool anchored_ = false;
  std::int64_t anchor_steady_ = 0;
  std::int64_t anchor_centis_ = 0;
  // The count Ticks gave last, in the steady hundredth it was read.
  bool ticks_read_ = false;
  std::int64_t ticks_steady_ = 0;
  std::uint32_t ticks_ = 0;
  // The count MillisecondsUntilTicks waited for last, and its first hundredth.
  bool first_known_ = false;
  std::uint32_t first_due_ = 0;
  std::int64_t first_hundredth_ = 0;
};

// NBTELNET: 1 speaks telnet on any line, 0 on none; unset, on sockets.
TelnetUse TelnetUseOf(const std::string& setting) {
  if (setting == "1") {
    return TelnetUse::kAlways;
  }
  return setting == "0" ? TelnetUse::kNever : TelnetUse::kOnSockets;
}

// The caller's line, its input watched by the idle wait while it lives.
class WatchedLine : public SerialLine {
 public:
  // `open_line` points at the platform's note of the line that is open.
  WatchedLine(std::unique_ptr<PosixSerialLine> line, EventWaiter& waiter, WatchedLine** open_line)
      : line_(std::move(line)), waiter_(waiter), open_line_(open_line) {
    line_->TakeReadinessFromWaits();
    waiter_.AddWakeDescriptor(line_->input_fd(), line_->InputEvents(true));
    *open_line_ = this;
  }
  ~WatchedLine() override {
    waiter_.RemoveWakeDescriptor(line_->input_fd());
    waiter_.WakeOnRoom(line_->output_fd(), false);
    if (*open_line_ == this) {
      *open_line_ = nullptr;
    }
  }

  // Before the idle wait: while the caller has sent more than the line's
  // rate lets in, or while the caller's input is `held`, the input's bytes
  // are not watched (they would end every wait at once), only its end; the
  // paced wait then lasts only until more may be read, the held one as long
  // as the door says. Returns the paced time in milliseconds, or -1 for no
  // limit of its own.
  int PrepareWait(bool held) {
    if (ended_) {
      return -1;
    }
    waiter_.WakeOnRoom(line_->output_fd(), line_->WantsRoom());
    const int paced_ms = line_->MillisecondsUntilInput();
    const short events = line_->InputEvents(paced_ms == 0 && !held);
    if (events == 0) {
      waiter_.RemoveWakeDescriptor(line_->input_fd());
    } else {
      waiter_.AddWakeDescriptor(line_->input_fd(), events);
    }
    return paced_ms > 0 && !held ? paced_ms : -1;
  }

  // After a wait: what it saw on the line.
  void NoteWait() {
    if (!ended_) {
      line_->NoteReadiness(waiter_.SeenOn(line_->input_fd()));
    }
  }

  void SleepWatching(int milliseconds) { line_->SleepWatching(milliseconds); }

  bool CanReceive() override { return line_->CanReceive(); }
  std::uint8_t Receive() override { return line_->Receive(); }
  bool Carrier() override {
    const bool carrier = line_->Carrier();
    if (!carrier && !ended_) {
      // A line at its end stays readable: it must not keep waking the wait.
      ended_ = true;
      waiter_.RemoveWakeDescriptor(line_->input_fd());
      waiter_.WakeOnRoom(line_->output_fd(), false);
    }
    return carrier;
  }
  void Write(std::uint8_t byte) override { line_->Write(byte); }
  bool ReadyToSend() override { return line_->ReadyToSend(); }
  void Flush() override { line_->Flush(); }
  std::size_t Unsent() override { return line_->Unsent(); }
  std::uint64_t Sent() override { return line_->Sent(); }
  void SetLineParameters(std::uint32_t baud, int parity, int data_bits, int stop_bits) override {
    line_->SetLineParameters(baud, parity, data_bits, stop_bits);
  }
  void SetModemLines(bool dtr, bool rts) override { line_->SetModemLines(dtr, rts); }
  void SendBreak() override { line_->SendBreak(); }

 private:
  std::unique_ptr<PosixSerialLine> line_;
  EventWaiter& waiter_;
  WatchedLine** open_line_;
  bool ended_ = false;
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform() : files_([this](const std::string& name) { return GetEnv(name); }) {
    if (hangup_.wake_fd() >= 0) {
      waiter_.AddWakeDescriptor(hangup_.wake_fd());
    }
    // Display files a BBS does not have are looked for on every message;
    // with their directories watched, that costs no look at the disk.
    files_.WatchNamesWith([this](const std::string& dir) { return waiter_.WatchNames(dir); });
  }

  bool HangupRequested() override { return hangup_.requested(); }
  std::string HangupCause() override { return hangup_.cause(); }

  Clock& clock() override { return clock_; }
  FileSystem& files() override { return files_; }
  Console& console() override { return console_; }

  void OpenConsole(bool caller_line_uses_stdio) override {
    if (console_opened_) {
      return;
    }
    console_opened_ = true;
    const ConsoleTarget target =
        ChooseConsoleTarget(GetEnv("NBCONSOLE"), isatty(STDIN_FILENO) == 1,
                            isatty(STDOUT_FILENO) == 1, caller_line_uses_stdio);
    const std::string problem = console_.Open(target, caller_line_uses_stdio);
    if (!problem.empty()) {
      DiagnosticLine(problem);
    }
  }

  std::string OfferConsole(const std::string& name) override {
    return console_.OfferToSpies(files_.HostPath(name), GetEnv("NBSPYGROUP"), waiter_);
  }
  void WithdrawConsole() override { console_.WithdrawFromSpies(); }
  std::vector<std::string> TakeConsoleNotes() override { return console_.TakeSpyNotes(); }

  std::string GetEnv(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
  }

  // Read once: the node file and the bridge file both ask at start-up, and
  // a machine does not change its id under a running process.
  std::uint64_t MachineId() override {
    if (!machine_id_) {
      machine_id_ = HostMachineId();
    }
    return *machine_id_;
  }

  void WatchDirectory(const std::string& name) override { waiter_.Watch(files_.HostPath(name)); }
  void WatchFile(const std::string& name, bool watch) override {
    if (watch) {
      waiter_.WatchFile(files_.HostPath(name));
    } else {
      waiter_.Unwatch(files_.HostPath(name));
    }
  }
  // The host path is found once: the count is asked at every check and
  // every prompt, of a file or two, where a look down a list is quicker
  // than a hash of the name.
  std::uint64_t WriterClosesOf(const std::string& name) override {
    auto known = std::find_if(closes_hosts_.begin(), closes_hosts_.end(),
                              [&](const auto& entry) { return entry.first == name; });
    if (known == closes_hosts_.end()) {
      known = closes_hosts_.emplace(closes_hosts_.end(), name, files_.HostPath(name));
    }
    return waiter_.ClosesOf(known->second);
  }
  std::unique_ptr<Bells> OpenBells(const std::string& directory, std::string* why) override {
    const std::string host = files_.HostPath(directory);
    bool made = false;
    std::unique_ptr<Bells> bells = PosixBells::Open(host, &waiter_, why, &made);
    if (made) {
      // The message directory's kept listing takes the new name instead
      // of being made again at the next name looked up there.
      files_.NoteMade(host);
    }
    return bells;
  }
  std::string WaitNote() override { return waiter_.TakeNote(); }
  void WatchDescriptor(int fd, bool watch, bool room) override {
    if (watch) {
      waiter_.AddWakeDescriptor(fd);
    } else {
      waiter_.RemoveWakeDescriptor(fd);
    }
    waiter_.WakeOnRoom(fd, watch && room);
  }
  void ReleaseFreeMemory() override {
    files_.ForgetListings();
    malloc_trim(0);
    ReleaseStackBelow();
  }

  std::unique_ptr<SerialLine> OpenSerialLine(const std::string& connection, std::uint32_t baud,
                                             std::string* why) override {
    std::unique_ptr<PosixSerialLine> line =
        PosixSerialLine::Open(connection, baud, why, TelnetUseOf(GetEnv("NBTELNET")), &inherited_);
    if (line == nullptr) {
      return nullptr;
    }
    return std::make_unique<WatchedLine>(std::move(line), waiter_, &open_line_);
  }

  void HoldCallerInput(bool held) override { caller_input_held_ = held; }

  void WaitForEvent(int max_milliseconds) override {
    CatchUp();
    // Bytes not yet read end the poll below at once, unless they are the
    // caller's and held: the console's input is still read for the
    // sysop's own keys.
    if (console_.KeyDecoded() && !caller_input_held_) {
      return;
    }
    int timeout = std::max(max_milliseconds, 0);
    if (const int deadline = console_.MillisecondsUntilKeyDeadline(); deadline >= 0) {
      timeout = std::min(timeout, deadline);
    }
    if (open_line_ != nullptr) {
      if (const int paced = open_line_->PrepareWait(caller_input_held_); paced >= 0) {
        timeout = std::min(timeout, paced);
      }
    }
    if (const int paced = console_.PrepareSpyWait(); paced >= 0) {
      timeout = std::min(timeout, paced);
    }
    const EventWaiter::Woken woken = waiter_.Wait(timeout, console_.input_fd());
    if (open_line_ != nullptr) {
      open_line_->NoteWait();
    }
    if (woken.wake_descriptor) {
      // The signal pipe is read only when it woke the wait: most wakes are
      // the caller's line.
      if (waiter_.SeenOn(hangup_.wake_fd()) != 0) {
        hangup_.DrainWakeups();
      }
      console_.ServiceSpies();
    }
    if (waiter_.TakeNamesChanged()) {
      files_.ForgetMissing();
    }
    if (woken.answered) {
      console_.NoteInputSeen(woken.console);
    } else {
      console_.InputUnwatched();
    }
  }

  void DiagnosticLine(std::string_view text) override {
    std::string line = Cp437ToUtf8(text);
    line.push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t put = write(STDERR_FILENO, rest.data(), rest.size());
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        return;  // nowhere left to report to
      }
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
  }

 private:
  // The screen is brought up to date and what the caller's line gathered
  // is sent before each sleep, so that neither the sysop nor the caller
  // sees less than there is while the program idles.
  void CatchUp() {
    console_.Refresh();
    if (open_line_ != nullptr) {
      open_line_->Flush();
    }
  }

  // A pause watches the caller's line meanwhile, which is read only when
  // a wait or a pause saw it readable; without a line it watches the
  // console's input in the same way.
  void Sleep(int milliseconds) {
    if (open_line_ != nullptr) {
      open_line_->SleepWatching(milliseconds);
      console_.InputUnwatched();
      return;
    }
    console_.SleepWatchingInput(milliseconds);
  }

  // The start's deepest calls (reading the terminal's description takes a
  // 32 kB buffer on the stack) leave pages that the chat never uses again:
  // those well below the current frame are handed back. Nothing lives
  // below the stack pointer, and the margin covers this call and any
  // signal handler that runs meanwhile.
  static void ReleaseStackBelow() {
    constexpr std::uintptr_t kMargin = 16 * 1024;
    std::ifstream maps("/proc/self/maps");
    std::uintptr_t low = 0;
    for (std::string line; std::getline(maps, line);) {
      if (line.size() > 7 && line.compare(line.size() - 7, 7, "[stack]") == 0) {
        low = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        break;
      }
    }
    const long page = sysconf(_SC_PAGESIZE);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (low == 0 || page <= 0 || here < low + kMargin) {
      return;
    }
    const std::uintptr_t high = (here - kMargin) & ~static_cast<std::uintptr_t>(page - 1);
    if (high > low) {
      (void)madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
    }
  }

  // First, before the platform opens a descriptor of its own.
  InheritedDescriptors inherited_;
  HangupSignals hangup_;
  PosixConsole console_;
  PosixClock clock_{[this] { CatchUp(); }, [this](int milliseconds) { Sleep(milliseconds); }};
  PosixFileSystem files_;
  EventWaiter waiter_;
  // The host paths of the files whose writers' closes are counted.
  std::vector<std::pair<std::string, std::string>> closes_hosts_;
  // The caller's line while one is open, for the wait's pacing.
  WatchedLine* open_line_ = nullptr;
  bool caller_input_held_ = false;
  bool console_opened_ = false;
  std::optional<std::uint64_t> machine_id_;
};

}  // namespace

std::unique_ptr<Platform> MakePosixPlatform() {
  return std::make_unique<PosixPlatform>();
}

}  // namespace nb

// In-memory host layer for unit tests: a clock that moves only when told,
// the file system of fake_files.h, a console whose keys are typed by the
// test, and a platform tying them together.
//
//   FakePlatform host;
//   host.SetEnv("NBDRIVE_C", "/bbs");
//   host.files().SetFile("C:\\CHAT\\NATTERBY.CFG", "...");
//   host.console().TypeExtended(60);                 // F2
//   host.files().FailNextWrite(dos::kWriteFault);
//   host.clock().AdvanceTicks(4368);
//
// Every object a fake hands out (open files) refers back to its fake, which
// must outlive them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/testing/fake_files.h"

namespace nb {

class FakeClock : public Clock {
 public:
  // Starts at Monday 5 January 2026, 12:00:00.00.
  FakeClock();

  DateTime Now() override;
  // Advances the time by the pause and records it.
  void PauseMs(int milliseconds) override;

  void Set(const DateTime& when);
  void Advance(std::int64_t milliseconds);
  // Moves on to the first hundredth at which the BIOS-style tick count has
  // grown by n (across midnight too). The count grows by 18 or 19 at some
  // whole seconds, so it is "at least n" where exactly n is never shown.
  void AdvanceTicks(std::uint32_t n);

  const std::vector<int>& pauses() const { return pauses_; }
  void ClearPauses() { pauses_.clear(); }

 private:
  using Time = std::chrono::sys_time<std::chrono::milliseconds>;
  Time now_;
  std::vector<int> pauses_;
};

class FakeConsole : public Console {
 public:
  Screen& screen() override { return screen_; }
  void Refresh() override { ++refreshes_; }
  bool KeyWaiting() override { return !keys_.empty(); }
  std::uint8_t ReadKey() override;
  std::uint8_t PeekKey() override { return keys_.empty() ? 0 : keys_.front(); }
  bool headless() const override { return headless_; }

  // Keys the sysop types, byte by byte; an extended key is 0 and its scan
  // code (F1 59 .. F10 68).
  void TypeKeys(std::string_view bytes);
  void TypeExtended(std::uint8_t scan_code);
  std::size_t keys_pending() const { return keys_.size(); }

  void SetHeadless(bool headless) { headless_ = headless; }
  int refreshes() const { return refreshes_; }
  std::string ScreenRow(int row) const { return screen_.RowText(row); }

 private:
  Screen screen_;
  std::deque<std::uint8_t> keys_;
  bool headless_ = true;  // as the real one before OpenConsole
  int refreshes_ = 0;
};

// What the bells of a FakePlatform heard: who listens, and each ring.
struct FakeBellTower {
  std::set<std::string> listened;
  // Every Listen(bell, true), in order: each makes a missing bell.
  std::vector<std::string> made;
  std::vector<std::string> rung;
  std::vector<std::string> removed;
  // What TakeGone answers once: set, as a clean-up of the directory would.
  bool gone = false;
  // What TakeRung answers: by default every pass looks at the ring, as
  // where rings cannot be seen.
  bool always_rung = true;
  bool rung_since_taken = false;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  FakeClock& clock() override { return clock_; }
  FakeFileSystem& files() override { return files_; }
  FakeConsole& console() override { return console_; }
  // Records the call; the console stops being headless unless
  // SetConsoleTargetHeadless(true) (NBCONSOLE=none) was asked for.
  void OpenConsole(bool caller_line_uses_stdio) override;
  std::string GetEnv(const std::string& name) override;
  // Every node on one fake shares its machine, until SetMachineId.
  std::uint64_t MachineId() override { return machine_id_; }
  void SetMachineId(std::uint64_t id) { machine_id_ = id; }
  void WatchDirectory(const std::string& name) override;
  // A file watched with false leaves watched_directories().
  void WatchFile(const std::string& name, bool watch) override;
  // Bells that record into bells(); with SetBellsMissing(true) there are
  // none, as on a host where the directory cannot be made.
  std::unique_ptr<Bells> OpenBells(const std::string& directory, std::string* why) override;
  void SetBellsMissing(bool missing) { bells_missing_ = missing; }
  FakeBellTower& bells() { return bells_; }
  void HoldCallerInput(bool held) override { caller_input_held_ = held; }
  bool caller_input_held() const { return caller_input_held_; }
  // Returns at once when a key is waiting, unless the caller's input is
  // held (the keys then wait as the real ones do). Otherwise runs the wait hook,
  // which may type keys, change files or move the clock; unless it returns
  // true ("woken early, time already set"), the clock advances by
  // max_milliseconds. Every wait is recorded.
  void WaitForEvent(int max_milliseconds) override;
  void DiagnosticLine(std::string_view text) override;
  bool HangupRequested() override { return !hangup_cause_.empty(); }
  std::string HangupCause() override { return hangup_cause_; }
  // As if the BBS sent the signal.
  void Hangup(const std::string& cause = "SIGHUP") { hangup_cause_ = cause; }

  void SetEnv(const std::string& name, const std::string& value);
  void UnsetEnv(const std::string& name);
  void SetConsoleTargetHeadless(bool headless) { target_headless_ = headless; }
  void SetWaitHook(std::function<bool(int max_milliseconds)> hook) { wait_hook_ = std::move(hook); }

  bool console_opened() const { return console_opened_; }
  bool console_opened_with_caller_on_stdio() const { return caller_on_stdio_; }
  const std::vector<std::string>& watched_directories() const { return watched_; }
  const std::vector<int>& waits() const { return waits_; }
  const std::vector<std::string>& diagnostics() const { return diagnostics_; }

 private:
  std::map<std::string, std::string> env_;
  std::uint64_t machine_id_ = 0x4e41545445524259u;
  FakeClock clock_;
  FakeFileSystem files_;
  FakeConsole console_;
  bool target_headless_ = false;
  std::string hangup_cause_;
  bool console_opened_ = false;
  bool caller_on_stdio_ = false;
  std::function<bool(int)> wait_hook_;
  std::vector<std::string> watched_;
  FakeBellTower bells_;
  bool bells_missing_ = false;
  bool caller_input_held_ = false;
  std::vector<int> waits_;
  std::vector<std::string> diagnostics_;
};

}  // namespace nb

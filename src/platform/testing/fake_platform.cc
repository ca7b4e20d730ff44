#include "platform/testing/fake_platform.h"

#include <algorithm>
#include <utility>

namespace nb {

// ---------------------------------------------------------------------------
// FakeClock

namespace {

using std::chrono::days;
using std::chrono::milliseconds;

// The BIOS-style tick count of a moment, counted on from day 0 so that
// midnight does not restart it.
std::int64_t TicksSinceEpoch(std::chrono::sys_time<milliseconds> t, const DateTime& when) {
  const auto day = std::chrono::floor<days>(t);
  return day.time_since_epoch().count() * static_cast<std::int64_t>(kTicksPerDay) +
         ClockTicks(when);
}

}  // namespace

FakeClock::FakeClock() {
  Set(DateTime{2026, 1, 5, 12, 0, 0, 0});
}

DateTime FakeClock::Now() {
  const auto day = std::chrono::floor<days>(now_);
  const std::chrono::year_month_day date{day};
  const std::int64_t ms = (now_ - day).count();
  DateTime when;
  when.year = static_cast<int>(date.year());
  when.month = static_cast<int>(static_cast<unsigned>(date.month()));
  when.day = static_cast<int>(static_cast<unsigned>(date.day()));
  when.hour = static_cast<int>(ms / 3'600'000);
  when.minute = static_cast<int>(ms / 60'000 % 60);
  when.second = static_cast<int>(ms / 1000 % 60);
  when.hundredths = static_cast<int>(ms % 1000 / 10);
  return when;
}

void FakeClock::PauseMs(int milliseconds) {
  pauses_.push_back(milliseconds);
  Advance(std::max(milliseconds, 0));
}

void FakeClock::Set(const DateTime& when) {
  const std::chrono::year_month_day date{std::chrono::year{when.year},
                                         std::chrono::month{static_cast<unsigned>(when.month)},
                                         std::chrono::day{static_cast<unsigned>(when.day)}};
  now_ = std::chrono::sys_days{date} + std::chrono::hours{when.hour} +
         std::chrono::minutes{when.minute} + std::chrono::seconds{when.second} +
         milliseconds{when.hundredths * 10};
}

void FakeClock::Advance(std::int64_t ms) {
  now_ += milliseconds{ms};
}

void FakeClock::AdvanceTicks(std::uint32_t n) {
  if (n == 0) {
    return;
  }
  now_ = std::chrono::floor<std::chrono::duration<std::int64_t, std::centi>>(now_);
  const std::int64_t target = TicksSinceEpoch(now_, Now()) + n;
  while (TicksSinceEpoch(now_, Now()) < target) {
    now_ += milliseconds{10};
  }
}

// ---------------------------------------------------------------------------
// FakeConsole

std::uint8_t FakeConsole::ReadKey() {
  if (keys_.empty()) {
    return 0;
  }
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void FakeConsole::TypeKeys(std::string_view bytes) {
  for (char ch : bytes) {
    keys_.push_back(static_cast<std::uint8_t>(ch));
  }
}

void FakeConsole::TypeExtended(std::uint8_t scan_code) {
  keys_.push_back(0);
  keys_.push_back(scan_code);
}

// ---------------------------------------------------------------------------
// FakePlatform

FakePlatform::FakePlatform() : files_([this](const std::string& name) { return GetEnv(name); }) {}

void FakePlatform::OpenConsole(bool caller_line_uses_stdio) {
  console_opened_ = true;
  caller_on_stdio_ = caller_line_uses_stdio;
  console_.SetHeadless(target_headless_);
}

std::string FakePlatform::GetEnv(const std::string& name) {
  auto it = env_.find(name);
  return it == env_.end() ? std::string() : it->second;
}

void FakePlatform::SetEnv(const std::string& name, const std::string& value) {
  env_[name] = value;
}

void FakePlatform::UnsetEnv(const std::string& name) {
  env_.erase(name);
}

void FakePlatform::WatchDirectory(const std::string& name) {
  watched_.push_back(name);
}

void FakePlatform::WatchFile(const std::string& name, bool watch) {
  if (watch) {
    WatchDirectory(name);
  } else {
    std::erase(watched_, name);
  }
}

namespace {

class FakeBells : public Bells {
 public:
  explicit FakeBells(FakeBellTower& tower) : tower_(tower) {}
  void Listen(const std::string& bell, bool listen) override {
    if (listen) {
      tower_.listened.insert(bell);
      tower_.made.push_back(bell);
    } else {
      tower_.listened.erase(bell);
    }
  }
  void Ring(const std::string& bell) override {
    tower_.rung.push_back(bell);
    tower_.rung_since_taken = true;
  }
  bool TakeRung() override {
    return std::exchange(tower_.rung_since_taken, false) || tower_.always_rung;
  }
  bool TakeGone() override { return std::exchange(tower_.gone, false); }
  void Remove(const std::string& bell) override { tower_.removed.push_back(bell); }

 private:
  FakeBellTower& tower_;
};

}  // namespace

std::unique_ptr<Bells> FakePlatform::OpenBells(const std::string& directory, std::string* why) {
  if (bells_missing_) {
    *why = "cannot make " + directory;
    return nullptr;
  }
  return std::make_unique<FakeBells>(bells_);
}

void FakePlatform::WaitForEvent(int max_milliseconds) {
  console_.Refresh();
  waits_.push_back(max_milliseconds);
  if (console_.KeyWaiting() && !caller_input_held_) {
    return;
  }
  if (wait_hook_ && wait_hook_(max_milliseconds)) {
    return;
  }
  clock_.Advance(std::max(max_milliseconds, 0));
}

void FakePlatform::DiagnosticLine(std::string_view text) {
  diagnostics_.emplace_back(text);
}

}  // namespace nb

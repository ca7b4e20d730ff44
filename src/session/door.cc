#include "session/door.h"

#include "log/stop.h"
#include "platform/platform.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint8_t kF2 = 60;
constexpr std::uint8_t kF5 = 63;
constexpr std::uint8_t kF6 = 64;
constexpr std::uint8_t kF10 = 68;

// The caller's line is stdin when the BBS names a real port and no other
// connection is configured, so the console must then keep off stdin.
bool CallerLineUsesStdio(Platform& platform, const DropFile& drop) {
  const std::string line = platform.GetEnv("NBLINE");
  const bool stdio_line = line.empty() || line == "stdio";
  const std::string port = UpperCase(drop.Line(1));
  const bool remote =
      port.size() > 3 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '9';
  return stdio_line && remote;
}

}  // namespace

Door::Door(Platform& platform)
    : platform_(platform),
      local_(platform),
      chain_(platform.clock(), local_),
      logs_(platform, local_),
      terminal_(platform, local_, drop_),
      status_(platform.console().screen()),
      events_(platform.clock(), *this) {}

Door::~Door() = default;

void Door::Run() {
  PendingError error;
  try {
    StartUnits();
    MainProgram();
  } catch (const StopProgram& stop) {
    error = stop.error();
  }
  chain_.Run(error);
  platform_.console().Refresh();
}

void Door::StartUnits() {
  drop_ = ReadDropFiles(platform_, local_);
  platform_.OpenConsole(CallerLineUsesStdio(platform_, drop_));
  settings_ = ReadConfiguration(platform_, local_, drop_);
  logs_.Open(chain_, settings_.dataPath, drop_.node, settings_.noLog);
  local_.LogsOpened();
  terminal_.Start(chain_, logs_);
  terminal_.SetClearScreenHook([this] { status_.ClearLocalScreen(); });
}

void Door::MainProgram() {
  chain_.Register(ShutdownHandler{
      .unit = "main program",
      .style = ReportStyle::kCaller,
      .before_report = nullptr,
      .after_report = nullptr,
  });
  chain_.SetCallerOutput([this](std::string_view line) { terminal_.SendLine(line); });
  values_ = SessionValues{};

  events_.Restart();
  values_.lastKeyTick = ClockTicks(platform_.clock().Now());
  values_.pageResetStamp = StampNow(platform_.clock().Now());
  endsAt_ = AddToStamp(values_.pageResetStamp, 0, drop_.timeLeft);

  const StatusFacts facts = CurrentStatusFacts();
  status_.Set(BuildStatusLine(1, facts), BuildStatusLine(2, facts));
  values_.ignoreList.clear();
  if (settings_.isSysop) {
    logs_.LogActivity("*** SYSOP ACCESS GRANTED ***");
  }

  terminal_.OpenPortSession();
  if (!terminal_.CarrierPresent()) {
    local_.WriteLine("NO CARRIER");
    StopWithError(254);
  }
  Welcome();
  logs_.LogActivity("Entering Main Program Loop.");
  MainLoop();
}

void Door::Welcome() {
  terminal_.SendText("\f");
  terminal_.SendLine("@0B@Natterby Professional v@SUB@ from @0F@Velmorasoft@0B@...", "1.01");
  terminal_.SendLine("");
}

void Door::MainLoop() {
  while (terminal_.CarrierPresent()) {
    const Event event = events_.Poll();
    HandleEvent(event);
    if (event == Event::kWindowStream && ++values_.splitEvents >= 3750) {
      PeriodicCheck();
      values_.splitEvents = 0;
    }
    if (values_.leaveRequested || values_.kickRequested) {
      EndNormally();
    }
    if (event == Event::kNothing) {
      // Nothing to do: sleep until input, a shared-file change or the
      // periodic tick instead of polling at full speed.
      platform_.console().Refresh();
      platform_.WaitForEvent(events_.MillisecondsUntilTick());
    }
  }
  EndWithoutCarrier();
}

void Door::HandleEvent(Event event) {
  switch (event) {
    case Event::kLocalKey:
      HandleLocalKey();
      break;
    case Event::kTick:
      PeriodicCheck();
      break;
    case Event::kNothing:
    case Event::kMessage:
    case Event::kPartnerStream:
    case Event::kRemoteKey:
    case Event::kWindowStream:
      break;
  }
}

void Door::HandleLocalKey() {
  Console& console = platform_.console();
  const std::uint8_t key = console.ReadKey();
  values_.lastKeyTick = ClockTicks(platform_.clock().Now());
  values_.inactivityWarned = false;
  if (key != 0) {
    return;
  }
  switch (console.ReadKey()) {
    case kF5:
      if (const std::int32_t left = SecondsApart(endsAt_, StampNow(platform_.clock().Now()));
          left == -1 || left > 60) {
        endsAt_ = AddToStamp(endsAt_, 0, -60);
        values_.timeWarned = false;
      }
      RefreshStatusLines();
      break;
    case kF6:
      endsAt_ = AddToStamp(endsAt_, 0, 60);
      values_.timeWarned = false;
      RefreshStatusLines();
      break;
    case kF10:
      terminal_.SendLine("");
      values_.kickRequested = true;
      break;
    case kF2:
    default:
      break;
  }
}

void Door::PeriodicCheck() {
  RefreshStatusLines();
}

void Door::EndNormally() {
  logs_.LogActivity("Exiting Main Program Loop.");
  terminal_.SendLine("");
  terminal_.ClosePortSession();
  status_.Clear();
  platform_.console().Refresh();
  StopNormally();
}

void Door::EndWithoutCarrier() {
  StopWithError(254);
}

StatusFacts Door::CurrentStatusFacts() {
  StatusFacts f;
  f.realName = drop_.callerName;
  f.userName = drop_.callerName;
  f.location = drop_.Line(11);
  f.speed = drop_.Line(2);
  f.errorCorrecting = drop_.errorCorrecting;
  f.phone = drop_.Line(12);
  f.age = drop_.age;
  f.node = drop_.node;
  f.security = drop_.Line(15);
  f.isSysop = settings_.isSysop;
  f.timeLeft = TimeLeftText(endsAt_, StampNow(platform_.clock().Now()));
  return f;
}

void Door::RefreshStatusLines() {
  const StatusFacts facts = CurrentStatusFacts();
  status_.Update(BuildStatusLine(1, facts), BuildStatusLine(2, facts));
  platform_.console().Refresh();
}

bool Door::LocalKeyWaiting() {
  return platform_.console().KeyWaiting();
}
bool Door::RemoteKeyWaiting() {
  return terminal_.RemoteKeyWaiting();
}
bool Door::PartnerStreamHasData() {
  return false;
}
bool Door::MessageWaiting() {
  return false;
}
bool Door::WindowStreamHasData(int) {
  return false;
}
bool Door::InPrivateChat() {
  return values_.state == SessionState::PrivateChat;
}
bool Door::InSplitScreen() {
  return values_.state == SessionState::SplitScreen;
}

}  // namespace nb

#include "session/door.h"

#include "config/door_sys_format.h"
#include "log/stop.h"
#include "platform/platform.h"
#include "platform/scan_codes.h"
#include "util/text.h"

namespace nb {
namespace {

// The caller's line is stdin when the BBS names a real port and no other
// connection is configured, so the console must then keep off stdin.
bool CallerLineUsesStdio(Platform& platform, const DropFile& drop) {
  const std::string line = platform.GetEnv("NBLINE");
  const bool stdio_line = line.empty() || line == "stdio";
  return stdio_line && PortNumberOf(drop.Line(door_sys::kComPort)) > 0;
}

}  // namespace

Door::Door(Platform& platform)
    : platform_(platform),
      local_(platform),
      chain_(platform.clock(), local_),
      logs_(platform, local_),
      terminal_(platform, local_, drop_),
      prompts_(platform, local_),
      status_(platform.console().screen()),
      events_(platform.clock(), *this) {}

Door::~Door() = default;

void Door::Run() {
  PendingError error;
  try {
    StartUnits();
    MainProgram();
  } catch (const std::exception& failure) {
    // A program stop, or the library failing (out of memory): either way
    // the session ends through the chain, which reports it once.
    error = ErrorOfException(failure);
  }
  chain_.Run(error);
  platform_.console().Refresh();
}

void Door::StartUnits() {
  // The string and file helpers start first of the units with a handler:
  // theirs reports an error on the local screen when nothing newer can.
  chain_.Register(ShutdownHandler{
      .unit = "helpers",
      .style = ReportStyle::kLocal,
      .before_report = nullptr,
      .after_report = nullptr,
  });
  drop_ = ReadDropFiles(platform_, local_);
  platform_.OpenConsole(CallerLineUsesStdio(platform_, drop_));
  settings_ = ReadConfiguration(platform_, local_, drop_);
  logs_.Open(chain_, settings_.dataPath, drop_.node, settings_.noLog);
  terminal_.Start(chain_, logs_);
  // From here on reports to the caller go through the caller's output.
  chain_.SetCallerOutput([this](std::string_view line) { terminal_.SendLine(line); });
  terminal_.SetClearScreenHook([this] { status_.ClearLocalScreen(); });
  shared_ = std::make_unique<SharedFiles>(platform_, local_, logs_, settings_, drop_);
  shared_->Open(chain_);
  prompts_.Open(chain_, logs_, settings_.dataPath);
  display_ = std::make_unique<DisplayFiles>(platform_, terminal_, prompts_, settings_.dataPath,
                                            drop_.ripCaller);
}

void Door::MainProgram() {
  chain_.Register(ShutdownHandler{
      .unit = "main program",
      .style = ReportStyle::kCaller,
      .before_report = nullptr,
      .after_report = nullptr,
  });
  values_ = SessionValues{};
  profanity_.LoadProfanityList(platform_, local_, logs_, settings_);

  events_.Restart();
  values_.lastKeyTick = ClockTicks(platform_.clock().Now());
  values_.pageResetStamp = Now();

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
  if (settings_.dailyLineLimit != -1) {
    display_->ShowDisplayFile("LIMLINES");
    logs_.LogActivity("LIMLINES displayed.");
  }
  if (const int room = ForcedRoom(); room != 0) {
    terminal_.SendLine("");
    EnterRoom(room);
  } else {
    EnterMainChannel();
  }
  PeriodicCheck();
  if (state() == SessionState::InChannel) {
    if (AllAlone()) {
      display_->ShowDisplayFile("ALLALONE");
    }
    RestoreInput();
  }
  logs_.LogActivity("Entering Main Program Loop.");
  MainLoop();
}

void Door::Welcome() {
  display_->ShowDisplayFile("WELCOME");
  terminal_.SendText("\f");
  terminal_.SendLine("@0B@Natterby Professional v@SUB@ from @0F@Velmorasoft@0B@...", "1.01");
  terminal_.SendLine("");
  display_->ShowDisplayFile("HELLO");
}

// The first room, in channel order, that places its callers at start-up
// and lets this caller in; 0 for none.
int Door::ForcedRoom() {
  const RoomCaller caller{own().age, own().security, own().gender, own().preference};
  for (int channel = kFirstRoomChannel; channel <= kLastRoomChannel; ++channel) {
    if (settings_.Room(channel)->forceEnter && RoomAccessAllowed(settings_, caller, channel)) {
      return channel;
    }
  }
  return 0;
}

void Door::EnterRoom(int channel) {
  const RoomRecord& room = *settings_.Room(channel);
  NodeFile& nodes = shared_->nodes();
  nodes.ReadNode(nodes.own_node(), &own());
  own().channel = static_cast<std::uint16_t>(channel);
  nodes.WriteOwn();
  Post(MsgJoin);
  SendPrompt(136, room.title);
  if (!room.welcomeFile.empty()) {
    display_->ShowDisplayFile(room.welcomeFile);
  }
  logs_.LogActivity("Entered " + room.title + ".");
}

// True when nobody else is chatting in this node's channel.
bool Door::AllAlone() {
  NodeFile& nodes = shared_->nodes();
  for (int n = 1; n <= settings_.nodeRecords; ++n) {
    if (n == nodes.own_node()) {
      continue;
    }
    NodeRecord other;
    nodes.ReadNode(n, &other);
    if (other.session_state() == SessionState::InChannel && other.channel == own().channel) {
      return false;
    }
  }
  return true;
}

// The input prompt and whatever the caller had typed so far.
void Door::RestoreInput() {
  terminal_.SendText(prompts_.GetPrompt(104));
  terminal_.SendText(values_.inputLine);
  values_.promptPending = false;
}

void Door::EnterMainChannel() {
  terminal_.SendLine("");
  Post(MsgArrive);
  SendPrompt(125);
  display_->ShowDisplayFile("HELLOMN");
  logs_.LogActivity("Entered Main Channel.");
}

TimeStamp Door::Now() {
  return StampNow(platform_.clock().Now());
}

// Session notices carry the own name, channel and gender and no text.
void Door::Post(std::uint16_t type) {
  shared_->messages().PostMessage(type, own().userName, "", own().channel, own().gender, "");
}

void Door::SetState(SessionState state) {
  own().set_session_state(state);
  shared_->nodes().WriteOwn();
}

void Door::SendPrompt(std::uint16_t n, std::string_view substitution) {
  terminal_.SendLine(prompts_.GetPrompt(n), substitution);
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
    case Event::kMessage:
      shared_->messages().ReadNextMessage();
      break;
    case Event::kNothing:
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
    case scan::kF2:
      ToggleSysopChat();
      break;
    case scan::kF5:
      if (const std::int32_t left = SecondsApart(own().endsAt, Now()); left == -1 || left > 60) {
        MoveEndOfSession(-60);
      }
      RefreshStatusLines();
      break;
    case scan::kF6:
      MoveEndOfSession(60);
      RefreshStatusLines();
      break;
    case scan::kF10:
      terminal_.SendLine("");
      SendPrompt(122);
      values_.kickRequested = true;
      break;
    default:
      break;
  }
}

// The sysop breaks into the chat and back out of it.
void Door::ToggleSysopChat() {
  if (state() == SessionState::InChannel) {
    Post(MsgAway);
    SendPrompt(128);
    SendPrompt(118);
    SetState(SessionState::SysopChat);
  } else if (state() == SessionState::SysopChat) {
    terminal_.SendLine("");
    Post(MsgBack);
    SendPrompt(126);
    SendPrompt(119);
    SetState(SessionState::InChannel);
    // What was said during the break-in is skipped.
    shared_->messages().ResetMessagePointer();
    RestoreInput();
  }
}

// The stamps change in memory; the next write of the own record takes them.
void Door::MoveEndOfSession(std::int32_t seconds) {
  own().warnAt = AddToStamp(own().warnAt, 0, seconds);
  own().endsAt = AddToStamp(own().endsAt, 0, seconds);
  values_.timeWarned = false;
}

void Door::PeriodicCheck() {
  RefreshStatusLines();
}

void Door::EndNormally() {
  logs_.LogActivity("Exiting Main Program Loop.");
  Post(MsgDepart);
  SendPrompt(127);
  terminal_.SendLine("");
  terminal_.ClosePortSession();
  status_.Clear();
  platform_.console().Refresh();
  StopNormally();
}

void Door::EndWithoutCarrier() {
  Post(MsgDropped);
  SendPrompt(129);
  StopWithError(254);
}

StatusFacts Door::CurrentStatusFacts() {
  StatusFacts f;
  f.realName = own().realName;
  f.userName = own().userName;
  f.location = drop_.Line(door_sys::kLocation);
  f.speed = drop_.Line(door_sys::kConnectSpeed);
  f.errorCorrecting = drop_.errorCorrecting;
  f.phone = drop_.Line(door_sys::kHomePhone);
  f.age = drop_.age;
  f.node = drop_.node;
  f.security = drop_.Line(door_sys::kSecurity);
  f.isSysop = own().isSysop != 0;
  f.timeLeft = TimeLeftText(own().endsAt, Now());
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
  return shared_->messages().MessageWaiting();
}
bool Door::WindowStreamHasData(int) {
  return false;
}
bool Door::InPrivateChat() {
  return state() == SessionState::PrivateChat;
}
bool Door::InSplitScreen() {
  return state() == SessionState::SplitScreen;
}

}  // namespace nb

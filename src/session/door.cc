#include "session/door.h"

#include "chat/line_rules.h"
#include "config/door_sys_format.h"
#include "log/stop.h"
#include "platform/console/spy_frame.h"
#include "platform/platform.h"
#include "platform/serial_line.h"
#include "session/status_facts.h"
#include "util/text.h"

namespace nb {
namespace {

// The caller's line is stdin when the BBS names a real port and no other
// connection is configured, so the console must then keep off stdin.
bool CallerLineUsesStdio(Platform& platform, const DropFile& drop) {
  return LineUsesStdio(CallerConnection(platform, drop)) &&
         PortNumberOf(drop.Line(door_sys::kComPort)) > 0;
}

}  // namespace

Door::Door(Platform& platform, SerialDriver* driver)
    : platform_(platform),
      driver_(driver),
      local_(platform),
      chain_(platform.clock(), local_),
      port_layer_(platform.clock()),
      logs_(platform, local_),
      terminal_(platform, local_, drop_),
      prompts_(platform, local_),
      status_(platform.console().screen()) {}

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
  LogTheEnd(error);
  chain_.Run(error);
  platform_.console().Refresh();
  platform_.WithdrawConsole();
}

// One line in the activity log for every end, with its reason: during a
// session the "Error Type" report goes only to the caller and the screen.
void Door::LogTheEnd(const PendingError& error) {
  std::string reason = context_ != nullptr ? context_->end_reason : std::string();
  if (reason.empty() && error.code == kNoCarrierCode) {
    reason = platform_.HangupRequested() ? platform_.HangupCause() + " received"
                                         : "the carrier was lost";
  }
  if (reason.empty() && shared_ != nullptr && shared_->nodes().run_elsewhere()) {
    reason = "the node is in use";
  }
  std::string text = "Session ended";
  if (!reason.empty()) {
    text += ": " + reason;
  }
  if (error.pending()) {
    text += (reason.empty() ? ": " : ", ") + ErrorReportText(error);
  }
  logs_.LogActivity(text + ".");
}

// Once the node is this process's own, its console goes to the sysop's
// spies too (natterby-sysop spy): a headless node has no other.
void Door::OfferConsole() {
  const std::string name = settings_.dataPath + SpySocketName(drop_.node);
  if (const std::string why = platform_.OfferConsole(name); !why.empty()) {
    logs_.LogActivity("No spy socket: " + why);
  }
}

void Door::StartUnits() {
  // The port layer and its driver start before everything else.
  port_layer_.Start(chain_);
  if (driver_ != nullptr) {
    driver_->Install(port_layer_);
    port_session_ = std::make_unique<PortSession>(platform_, local_, port_layer_, *driver_);
    terminal_.SetPortOpener(port_session_.get());
  }
  // The string and file helpers start first of the units with a handler:
  // theirs reports an error on the local screen when nothing newer can.
  chain_.Register(ShutdownHandler{
      .unit = "helpers",
      .style = ReportStyle::kLocal,
      .before_report = nullptr,
      .after_report = nullptr,
  });
  drop_ = ReadDropFiles(platform_, local_);
  // A start that ends before the caller's line is open (a full disk, a
  // bad setting, the node in use) would leave the caller looking at
  // nothing. This runs after every later unit's handler and before the
  // port layer's. When another process runs the node, a serial port may
  // be that process's line and is left alone; a connection handed to this
  // one is its own caller's.
  chain_.Register(ShutdownHandler{
      .unit = "caller notice",
      .style = ReportStyle::kNone,
      .before_report =
          [this](const PendingError&) {
            if (shared_ == nullptr || !shared_->nodes().run_elsewhere()) {
              terminal_.SayTheChatIsClosed();
            } else if (LineIsOwnConnection(CallerConnection(platform_, drop_))) {
              terminal_.SayTheChatIsClosed("Node " + NumberText(drop_.node) + " is in use.");
            }
          },
      .after_report = nullptr,
  });
  platform_.OpenConsole(CallerLineUsesStdio(platform_, drop_));
  settings_ = ReadConfiguration(platform_, local_, drop_);
  logs_.Open(chain_, settings_.dataPath, drop_.node, settings_.noLog);
  local_.LogsOpened();
  for (const std::string& line : settings_.unreadLines) {
    logs_.LogActivity(line);
  }
  terminal_.Start(chain_, logs_);
  // From here on reports to the caller go through the caller's output.
  chain_.SetCallerOutput([this](std::string_view line) { terminal_.SendLine(line); });
  terminal_.SetClearScreenHook([this] { status_.ClearLocalScreen(); });
  shared_ = std::make_unique<SharedFiles>(platform_, local_, logs_, settings_, drop_);
  shared_->users().SetHeldUpNotice([this] { terminal_.SendLine(MainLoop::kHeldUpText); });
  shared_->Open(chain_);
  OfferConsole();
  prompts_.Open(chain_, logs_, settings_.dataPath);
  actions_.LoadActionSets(platform_, local_, logs_, settings_);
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
  context_ = std::make_unique<ChatContext>(platform_, local_, logs_, drop_, settings_, terminal_,
                                           prompts_, *display_, *shared_, status_, profanity_);
  profanity_.LoadProfanityList(platform_, local_, logs_, settings_);

  chat_ = std::make_unique<ChatUnits>(*context_, actions_);
  // The activity clock starts.
  check_ = std::make_unique<PeriodicCheck>(*context_, *chat_);
  profile_ = std::make_unique<ProfileInput>(*context_, chat_->config_screen, *check_);
  input_ = std::make_unique<LineInput>(
      *context_, LineInputUnits{chat_->lines, chat_->channels, chat_->private_chat, chat_->split,
                                *check_, *profile_});
  context_->input = input_.get();
  keys_ = std::make_unique<SysopKeys>(*context_, *check_, *input_);
  // The 45-tick timer starts.
  loop_ = std::make_unique<MainLoop>(*context_, MainLoopUnits{*chat_, *check_, *input_, *keys_});

  SetStatusLines(*context_);
  if (settings_.isSysop) {
    logs_.LogActivity("*** SYSOP ACCESS GRANTED ***");
  }

  terminal_.OpenPortSession();
  if (!terminal_.CarrierPresent()) {
    local_.WriteReport("NO CARRIER");
    StopWithError(kNoCarrierCode);
  }
  Welcome();
  if (shared_->users().first_visit()) {
    FirstVisit();
  }
  chat_->lists.ShowUserList();
  if (settings_.dailyLineLimit != -1) {
    display_->ShowDisplayFile("LIMLINES");
    logs_.LogActivity("LIMLINES displayed.");
  }
  chat_->channels.EnterChat();
  check_->Run();
  if (context_->state() == SessionState::InChannel) {
    if (!input_->prompt_pending()) {
      // The check's five-minute warning put the prompt up already.
      input_->InterruptInput();
    }
    if (AllAlone(*context_)) {
      display_->ShowDisplayFile("ALLALONE");
    }
    chat_->channels.ShowPlaceEntered();
    input_->RestoreInput();
  }
  logs_.LogActivity("Entering Main Program Loop.");
  // The settings, lists and texts of the start are read; what they used
  // and freed goes back before the node settles into its long wait.
  platform_.ReleaseFreeMemory();
  loop_->Run(MainLoop::Until::kSessionEnds);
}

void Door::Welcome() {
  display_->ShowDisplayFile("WELCOME");
  terminal_.SendText("\f");
  terminal_.SendLine("@0B@Natterby Professional v@SUB@ from @0F@Velmorasoft@0B@...", "1.01");
  terminal_.SendLine("");
  display_->ShowDisplayFile("HELLO");
}

// The first visit's questions, answered in the main loop: it takes keys,
// the periodic tick and messages. A message is read so that it is dropped
// (or acted on, for the sysop's kill and the like) as in any state away
// from the chat: left unread, it would wake the loop every 50 ms until the
// questions were answered.
void Door::FirstVisit() {
  logs_.LogActivity("Running New User Login.");
  display_->ShowDisplayFile("PRE-NEW");
  profile_->ShowHandleMenu(false);
  profile_->StartFirstVisit();
  context_->SetState(SessionState::NewUserSetup);
  loop_->Run(MainLoop::Until::kQuestionsAnswered);
  logs_.LogActivity("Exited New User Login.");
  const UserRecord& user = shared_->users().caller();
  NodeRecord& own = context_->own();
  own.userName = CutText(user.handle, kNodeNameChars);
  own.gender = user.gender;
  own.preference = user.preference;
  shared_->nodes().WriteOwn();
  // A kick stays: the session then ends at the main loop's first event.
  context_->leave_requested = false;
}

}  // namespace nb

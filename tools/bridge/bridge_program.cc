#include "tools/bridge/bridge_program.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/relay.h"
#include "irc/message.h"
#include "irc/output_pacer.h"
#include "irc/session.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "shared/bridge_file.h"
#include "shared/message_file.h"
#include "tools/bridge/bridge_config.h"
#include "tools/bridge/bridge_log.h"
#include "tools/bridge/bridge_tree.h"
#include "tools/node_status.h"

#ifndef NB_VERSION
#define NB_VERSION "dev"
#endif

namespace nb::bridge {
namespace {

using irc::Millis;

// The longest the loop sleeps: the session's liveness checks run on it.
constexpr int kLongestWaitMs = 1000;
constexpr std::size_t kPasswordFileBytes = 512;

// The IRC side of the relay: the session, one line handed at a time.
class SessionSide : public IrcSide {
 public:
  explicit SessionSide(irc::Session& session) : session_(session) {}

  bool ReadyToSend() const override { return session_.registered() && session_.held() == 0; }
  void Send(const OutLine& line) override {
    switch (line.kind) {
      case OutLine::Kind::kSay:
        session_.Say(line.target, line.text);
        break;
      case OutLine::Kind::kAct:
        session_.Act(line.target, line.text);
        break;
      case OutLine::Kind::kNotice:
        session_.Notify(line.target, line.text);
        break;
    }
    last_ = line;
  }
  std::optional<OutLine> TakeUnsent() override {
    std::optional<OutLine> unsent = session_.held() > 0 ? std::move(last_) : std::nullopt;
    last_.reset();
    return unsent;
  }
  std::string OwnNick() const override { return session_.nick(); }
  std::vector<irc::Member> Members(const std::string& channel) const override {
    return session_.Members(channel);
  }
  std::optional<irc::Member> MemberOf(const std::string& nick) const override {
    return session_.MemberOf(nick);
  }

 private:
  irc::Session& session_;
  std::optional<OutLine> last_;
};

// The first line of a regular file, read without following it past a few
// hundred bytes (a FIFO or a device would never end).
bool ReadFirstLine(Platform& platform, const std::string& name, std::string* line) {
  if (platform.files().KindOf(name) != FileKind::kRegular) {
    return false;
  }
  std::unique_ptr<RandomFile> file;
  if (platform.files().OpenShared(name, false, &file) != 0) {
    return false;
  }
  std::string bytes(kPasswordFileBytes, '\0');
  std::uint64_t size = 0;
  if (file->Size(&size) != 0) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPasswordFileBytes)));
  if (!bytes.empty() && file->ReadAt(0, bytes.data(), bytes.size()) != 0) {
    return false;
  }
  *line = bytes.substr(0, bytes.find_first_of("\r\n"));
  return true;
}

class Bridge {
 public:
  Bridge(Platform& platform, const LinkOpener& open_link, BridgeLog& log)
      : platform_(platform), open_link_(open_link), log_(log) {}

  int Run(const std::string& directory);

 private:
  bool Prepare(const std::string& directory);
  void Loop();
  Millis Now() { return Millis(MillisecondsOf(platform_.clock().Now())); }
  void Connect(Millis now);
  void ReadLink(Millis now);
  void Handle(const std::vector<irc::Event>& events);
  void WriteLink(Millis now);
  void Drop(const std::string& why, Millis now);
  int WaitMs(Millis now);
  void SayGoodbye();
  void Write(std::string_view text) { log_.Write(text); }

  Platform& platform_;
  const LinkOpener& open_link_;
  BridgeLog& log_;
  sysop::NodeTree tree_;
  BridgeConfig config_;
  std::unique_ptr<LocalWriter> local_;
  std::unique_ptr<Logs> logs_;
  std::unique_ptr<ShutdownChain> chain_;
  std::unique_ptr<MessageFile> ring_;
  std::unique_ptr<BridgeFile> file_;
  std::unique_ptr<BridgeTree> side_;
  std::unique_ptr<irc::Session> session_;
  std::unique_ptr<SessionSide> irc_side_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<NetLink> link_;
  irc::Backoff backoff_;
  Millis next_try_{0};
};

int Bridge::Run(const std::string& directory) {
  try {
    if (!Prepare(directory)) {
      return 1;
    }
    Loop();
  } catch (const StopProgram& stop) {
    Write("stopped by a failure of the shared files (error " + std::to_string(stop.error().code) +
          ")");
    if (side_ != nullptr) {
      side_->Release();
    }
    return 1;
  }
  SayGoodbye();
  side_->Release();
  Write("stopped (" + platform_.HangupCause() + ")");
  return 0;
}

bool Bridge::Prepare(const std::string& directory) {
  std::string error;
  if (!sysop::FindNodeTree(directory, &tree_, &error)) {
    Write("natterby-bridge: " + error);
    return false;
  }
  const auto env = [this](const std::string& name) { return platform_.GetEnv(name); };
  const auto read_file = [this](const std::string& name, std::string* line) {
    return ReadFirstLine(platform_, name, line);
  };
  if (!MakeBridgeConfig(tree_.settings, env, read_file, &config_, &error)) {
    Write("natterby-bridge: " + error);
    return false;
  }
  log_.Open(tree_.data_path);
  Write("natterby-bridge " NB_VERSION " for " + config_.tag + " in " + directory + ", to " +
        config_.host + ":" + std::to_string(config_.port) + (config_.tls ? " with TLS" : "") +
        (config_.password.empty() ? ""
         : config_.sasl           ? ", SASL PLAIN"
                                  : ", a server password"));
  Settings& settings = tree_.settings;
  local_ = std::make_unique<LocalWriter>(platform_);
  logs_ = std::make_unique<Logs>(platform_, *local_);
  chain_ = std::make_unique<ShutdownChain>(platform_.clock(), *local_);
  ring_ = std::make_unique<MessageFile>(platform_, *local_, *logs_, settings);
  ring_->Open(*chain_);
  ring_->WatchRingToo(true);
  file_ = std::make_unique<BridgeFile>(platform_, settings);
  side_ = std::make_unique<BridgeTree>(platform_, settings, *ring_, *file_, config_.tag,
                                       [this](std::string_view line) { Write(line); });
  if (!side_->Claim(config_.channels, static_cast<std::uint32_t>(getpid()), &error)) {
    Write("natterby-bridge: " + error + "; this one stops.");
    return false;
  }
  irc::SessionSettings session;
  session.nick = config_.nick;
  session.realname = irc::BridgeRealname(config_.tag);
  session.password = config_.password;
  session.sasl = config_.sasl && !config_.password.empty();
  session.sasl_account = config_.saslAccount;
  for (const RelayChannel& channel : config_.channels) {
    session.channels.push_back(channel.irc);
  }
  session.version = "natterby-bridge " NB_VERSION;
  session_ = std::make_unique<irc::Session>(std::move(session));
  irc_side_ = std::make_unique<SessionSide>(*session_);
  RelayConfig relay;
  relay.tag = config_.tag;
  relay.channels = config_.channels;
  relay.quietJoins = config_.quietJoins;
  relay.postBurst = settings.postBurst;
  relay.postSeconds = settings.postSeconds;
  relay.log = [this](std::string_view line) { Write(line); };
  relay_ = std::make_unique<Relay>(std::move(relay), *irc_side_, *side_);
  return true;
}

// One wait for everything: the link's descriptor, the ring's changes (the
// platform watches the ring file) and the earliest timer.
void Bridge::Loop() {
  while (!platform_.HangupRequested()) {
    Millis now = Now();
    if (link_ == nullptr && now >= next_try_) {
      Connect(now);
    }
    if (link_ != nullptr) {
      ReadLink(now);
    }
    if (link_ != nullptr) {
      Handle(session_->Tick(now));
    }
    const DateTime today = platform_.clock().Now();
    relay_->OnLocal(today);
    relay_->Tick(today);
    if (link_ != nullptr) {
      WriteLink(now);
    }
    platform_.WaitForEvent(WaitMs(Now()));
  }
}

void Bridge::Connect(Millis now) {
  std::string why;
  Write("connecting to " + config_.host + ":" + std::to_string(config_.port));
  LinkTarget target;
  target.host = config_.host;
  target.port = static_cast<std::uint16_t>(config_.port);
  target.tls = config_.tls;
  target.ca_file = config_.caFile;
  target.given_up = [this] { return platform_.HangupRequested(); };
  link_ = open_link_(target, &why);
  if (link_ == nullptr) {
    const Millis wait = backoff_.Next();
    Write(why + "; trying again in " + std::to_string(wait.count() / 1000) + " s");
    relay_->OnLinkDown(platform_.clock().Now());
    next_try_ = Now() + wait;
    return;
  }
  platform_.WatchDescriptor(link_->fd(), true);
  session_->Start(now);
}

void Bridge::ReadLink(Millis now) {
  std::string bytes;
  std::string why;
  const bool open = link_->Receive(&bytes, &why) == LinkStatus::kOk;
  if (!bytes.empty()) {
    Handle(session_->Receive(bytes, now));
  }
  if (!open && link_ != nullptr) {
    Drop(why, now);
  }
}

void Bridge::Handle(const std::vector<irc::Event>& events) {
  for (const irc::Event& event : events) {
    if (event.kind == irc::EventKind::kError) {
      Drop(event.text, Now());
      return;
    }
    if (event.kind == irc::EventKind::kRegistered) {
      backoff_.Reset();
    }
    relay_->OnIrc(event, platform_.clock().Now());
  }
}

void Bridge::WriteLink(Millis now) {
  std::string why;
  while (std::optional<std::string> line = session_->NextOutput(now)) {
    if (link_->Send(*line, &why) != LinkStatus::kOk) {
      Drop(why, now);
      return;
    }
    relay_->Tick(platform_.clock().Now());
  }
  if (link_->Flush(&why) != LinkStatus::kOk) {
    Drop(why, now);
    return;
  }
  platform_.WatchDescriptor(link_->fd(), true, link_->WantsWrite());
}

// The relay hears of it before the session forgets what it held.
void Bridge::Drop(const std::string& why, Millis now) {
  (void)now;
  const Millis wait = backoff_.Next();
  Write("the link to " + config_.host + " is gone (" + why + "); trying again in " +
        std::to_string(wait.count() / 1000) + " s");
  relay_->OnLinkDown(platform_.clock().Now());
  session_->Stop();
  platform_.WatchDescriptor(link_->fd(), false);
  link_->Close();
  link_.reset();
  next_try_ = Now() + wait;
}

int Bridge::WaitMs(Millis now) {
  Millis wait{kLongestWaitMs};
  if (link_ == nullptr) {
    wait = std::min(wait, std::max(Millis(0), next_try_ - now));
  } else if (const std::optional<Millis> due = session_->OutputDue(now)) {
    wait = std::min(wait, std::max(Millis(0), *due - now));
  }
  const int relay_due = relay_->MillisecondsUntilDue(platform_.clock().Now());
  if (relay_due >= 0) {
    wait = std::min(wait, Millis(relay_due));
  }
  return static_cast<int>(wait.count());
}

// QUIT goes straight out, past the pacer: the process is going.
void Bridge::SayGoodbye() {
  if (link_ == nullptr) {
    return;
  }
  std::string why;
  link_->Send(irc::Format({"", "QUIT", {"natterby-bridge stops"}}), &why);
  platform_.WatchDescriptor(link_->fd(), false);
  link_->Close();
  link_.reset();
}

}  // namespace

int RunBridge(Platform& platform, const std::string& directory, const LinkOpener& open_link) {
  BridgeLog log(platform);
  Bridge bridge(platform, open_link, log);
  return bridge.Run(directory);
}

}  // namespace nb::bridge

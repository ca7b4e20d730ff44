// The session and the socket link against a real IRC server: Debian's
// ngircd, started on a free port with a configuration of the test's own.
// Skipped where ngircd is not installed.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "irc/session.h"
#include "platform/net/socket_link.h"
#include "util/temp_dir_testing.h"

namespace nb::irc {
namespace {

constexpr char kNgircd[] = "/usr/sbin/ngircd";

std::uint16_t FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

Millis Now() {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

// One ngircd in the foreground, ended with the test.
class Ngircd {
 public:
  explicit Ngircd(const test::TempDir& dir) : port_(FreePort()) {
    const std::string config = (dir.path() / "ngircd.conf").string();
    std::ofstream(config) << "[Global]\nName = irc.test\nInfo = test\nListen = 127.0.0.1\n"
                          << "Ports = " << port_ << "\nPidFile = " << dir.string()
                          << "/ngircd.pid\nMotdPhrase = test\n"
                          << "[Options]\nDNS = no\nIdent = no\nPAM = no\n";
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(kNgircd, kNgircd, "-n", "-f", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Ngircd() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// A session on a socket link, pumped by the test.
struct Client {
  explicit Client(SessionSettings settings) : session(std::move(settings)) {}

  Session session;
  SocketLink link;
  std::vector<Event> events;
  std::string why;

  void Pump() {
    std::string bytes;
    if (link.fd() < 0) {
      return;
    }
    const LinkStatus status = link.Receive(&bytes, &why);
    const Millis now = Now();
    for (Event& event : session.Receive(bytes, now)) {
      events.push_back(std::move(event));
    }
    for (Event& event : session.Tick(now)) {
      events.push_back(std::move(event));
    }
    if (status != LinkStatus::kOk) {
      events.push_back({EventKind::kError, "", "", why});
      link.Close();
      return;
    }
    while (std::optional<std::string> line = session.NextOutput(now)) {
      link.Send(*line, &why);
    }
  }

  bool Saw(EventKind kind, const std::string& text) const {
    for (const Event& event : events) {
      if (event.kind == kind && event.text == text) {
        return true;
      }
    }
    return false;
  }
};

class NgircdSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kNgircd, X_OK) != 0) {
      GTEST_SKIP() << "no " << kNgircd;
    }
    server_ = std::make_unique<Ngircd>(dir_);
  }

  static SessionSettings Settings(const std::string& nick, const std::string& realname) {
    SessionSettings settings;
    settings.nick = nick;
    settings.realname = realname;
    settings.channels = {"#main"};
    return settings;
  }

  void Connect(Client* client) {
    LinkTarget target;
    target.host = "127.0.0.1";
    target.port = server_->port();
    // The server may still be starting.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (client->link.Connect(target, &client->why)) {
        client->session.Start(Now());
        return;
      }
      usleep(100000);
    }
    FAIL() << client->why;
  }

  // Pumps every client until the condition holds; false after 20 s.
  bool PumpUntil(std::vector<Client*> clients, const std::function<bool()>& done) {
    const Millis deadline = Now() + Millis(20000);
    while (!done()) {
      if (Now() > deadline) {
        return false;
      }
      std::vector<pollfd> entries;
      for (Client* client : clients) {
        entries.push_back({client->link.fd(), POLLIN, 0});
      }
      poll(entries.data(), entries.size(), 50);
      for (Client* client : clients) {
        client->Pump();
      }
    }
    return true;
  }

  test::TempDir dir_{"nbngircd"};
  std::unique_ptr<Ngircd> server_;
};

TEST_F(NgircdSessionTest, BridgeAndWatcherMeetInAChannel) {
  Client watcher(Settings("Watcher", "Just Watching"));
  Client bridge(Settings("Bridge", BridgeRealname("Harbour")));
  Connect(&watcher);
  ASSERT_TRUE(PumpUntil({&watcher}, [&] { return watcher.session.InChannel("#main"); }));
  Connect(&bridge);
  // The watcher learns from WHO that the newcomer is a bridge.
  ASSERT_TRUE(PumpUntil({&watcher, &bridge}, [&] {
    const std::optional<Member> member = watcher.session.MemberOf("bridge");
    return bridge.session.InChannel("#main") && member && member->bridge_tag == "Harbour";
  }));
  EXPECT_EQ(bridge.session.Members("#main").size(), 1u);

  const Millis started = Now();
  for (int i = 0; i < 4; ++i) {
    bridge.session.Say("#main", "<Ann> line " + std::to_string(i) + " caf\x82");
  }
  bridge.session.Act("#main", "Ann waves");
  bridge.session.Say("Watcher", "<Ann> psst");
  ASSERT_TRUE(
      PumpUntil({&watcher, &bridge}, [&] { return watcher.Saw(EventKind::kLine, "<Ann> psst"); }));
  const Millis took = Now() - started;
  RecordProperty("six_lines_ms", static_cast<int>(took.count()));
  std::vector<std::string> lines;
  for (const Event& event : watcher.events) {
    if (event.kind == EventKind::kLine && event.channel == "#main") {
      lines.push_back(event.text);
    }
  }
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i], "<Ann> line " + std::to_string(i) + " caf\x82");
  }
  EXPECT_TRUE(watcher.Saw(EventKind::kAction, "Ann waves"));
  // Six lines after what registration took of the burst: paced, not sent
  // at once.
  EXPECT_GE(took, Millis(5000));

  // What another client sends: colour codes and UTF-8.
  watcher.link.Send("PRIVMSG #main :\0034colour\x0f and caf\xc3\xa9\r\n", &watcher.why);
  ASSERT_TRUE(PumpUntil({&watcher, &bridge},
                        [&] { return bridge.Saw(EventKind::kLine, "colour and caf\x82"); }));
  for (const Event& event : bridge.events) {
    EXPECT_NE(event.kind, EventKind::kError) << event.text;
  }
  for (const Event& event : watcher.events) {
    EXPECT_NE(event.kind, EventKind::kError) << event.text;
  }
}

}  // namespace
}  // namespace nb::irc

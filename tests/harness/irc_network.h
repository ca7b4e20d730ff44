// Real IRC servers for end-to-end tests: Debian's ngircd started in the
// foreground on 127.0.0.1 with a configuration the test writes, two of them
// linked as one network, and a scripted plain IRC client.
//
//   IrcNetwork network;                 // two servers, linked
//   IrcClient ann(network.port(0), "ann");
//   IrcClient bob(network.port(1), "bob");
//   ann.Join("#chat");
//   bob.Join("#chat");
//   ann.Say("#chat", "hello");
//   EXPECT_TRUE(bob.WaitForLine("PRIVMSG #chat :hello"));
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_session.h"

namespace nbtest {

inline constexpr const char* kNgircdPath = "/usr/sbin/ngircd";

// One ngircd: its configuration, log and process. The configuration links
// it to the peers given; the server whose `connects` is set dials the
// other, so that a restarted dialler links again at once.
class IrcServer {
 public:
  struct Peer {
    std::string name;  // "b.test"
    int port = 0;
    bool connects = false;
  };
  // A port of its own that speaks TLS only, with a certificate and its key
  // (PEM files).
  struct Tls {
    int port = 0;
    std::string cert_file;
    std::string key_file;
  };

  // Writes the configuration into `dir` (which must exist) and starts the
  // server; throws std::runtime_error when it does not listen in time.
  // Without `penalties`, the server reads its clients as fast as they send
  // (ngircd otherwise lets about three lines a second of a client in): a
  // lax server of the network, from which a flood reaches the others.
  IrcServer(std::string dir, std::string name, int port, std::vector<Peer> peers,
            bool penalties = true, std::optional<Tls> tls = std::nullopt);
  ~IrcServer();
  IrcServer(const IrcServer&) = delete;
  IrcServer& operator=(const IrcServer&) = delete;

  // SIGKILL, as a crash: every client and link of it drops.
  void Kill();
  // Starts it again with the same configuration and port.
  void Start();
  bool running() const { return pid_ > 0; }

  const std::string& name() const { return name_; }
  int port() const { return port_; }
  // Everything the server logged, over all its starts.
  std::string Log() const;
  // True once the server logged its link to `peer` done after its latest
  // start (or, for a peer that restarted, after `since` bytes of log).
  bool LinkedTo(const std::string& peer, std::size_t since = 0) const;
  std::size_t log_size() const { return Log().size(); }

 private:
  void WriteConfiguration(const std::vector<Peer>& peers, bool penalties) const;

  std::string dir_;
  std::string name_;
  int port_;
  std::optional<Tls> tls_;
  pid_t pid_ = -1;
  std::size_t started_at_ = 0;  // log bytes before the latest start
};

// True when the host's ngircd was built with TLS (its version line says
// "+SSL"), so that an IrcServer may be given a TLS port.
bool NgircdHasTls();

// Two ngircd linked as one network, each in a temporary directory of its
// own (removed on destruction); server 1 dials server 0. With
// `lax_hub`, server 0 lets its clients flood (IrcServer's penalties).
class IrcNetwork {
 public:
  explicit IrcNetwork(bool lax_hub = false);
  ~IrcNetwork();
  IrcNetwork(const IrcNetwork&) = delete;
  IrcNetwork& operator=(const IrcNetwork&) = delete;

  IrcServer& server(int index) { return *servers_.at(index); }
  int port(int index) { return server(index).port(); }
  // Waits until both servers logged their link since their latest starts.
  ::testing::AssertionResult WaitLinked(Deadline deadline = In(kWaitLimit));
  // Kills the server and starts it again; the link comes back later
  // (WaitLinked).
  void Restart(int index);

 private:
  std::string root_;
  std::array<std::unique_ptr<IrcServer>, 2> servers_;
  std::array<std::size_t, 2> linked_since_{};
};

// A plain IRC client on one connection, scripted by the test: it registers,
// joins, says, and reads the server's lines, answering PING itself.
class IrcClient {
 public:
  // Connects to 127.0.0.1:port and registers as `nick`; throws
  // std::runtime_error when the server does not welcome it in time.
  IrcClient(int port, std::string nick, std::string realname = "plain client");
  ~IrcClient();
  IrcClient(const IrcClient&) = delete;
  IrcClient& operator=(const IrcClient&) = delete;

  // Sends one line, CR LF added.
  void Send(std::string_view line);
  // Sends raw bytes as they are, for lines no polite client sends.
  void SendBytes(std::string_view bytes);
  // JOIN, waiting for the end of the channel's names.
  ::testing::AssertionResult Join(const std::string& channel);
  void Say(const std::string& target, std::string_view text);
  void Act(const std::string& target, std::string_view text);

  // Reads until a line received holds `text`, searching the lines already
  // read first; a line found is taken, so that the next wait finds the
  // next one. Fails at the deadline with the lines read.
  ::testing::AssertionResult WaitForLine(std::string_view text, Deadline deadline = In(kWaitLimit));
  // Reads until the server closes the connection.
  ::testing::AssertionResult WaitClosed(Deadline deadline = In(kWaitLimit));
  // How many lines read so far hold `text`, after reading what is there.
  int CountLines(std::string_view text);
  // Reads whatever arrived without waiting; false once the server closed.
  bool Pump();
  bool connected() const { return fd_ >= 0; }
  const std::string& nick() const { return nick_; }
  // Every line read, for messages.
  std::string Transcript() const;

 private:
  bool ReadSome(int timeout_ms);
  void TakeLines();

  int fd_ = -1;
  std::string nick_;
  std::string pending_;
  std::vector<std::string> lines_;  // read, not yet taken by a wait
  std::vector<std::string> all_;    // everything read
};

// An IRC server played by the test on one connection, for what no real
// server sends on: it welcomes the one client that connects and lets it
// join, then sends whatever lines the test gives, as a hostile server of
// a network might relay them.
class ScriptedIrcServer {
 public:
  // Listens on a free port of 127.0.0.1; throws std::runtime_error when it
  // cannot.
  ScriptedIrcServer();
  ~ScriptedIrcServer();
  ScriptedIrcServer(const ScriptedIrcServer&) = delete;
  ScriptedIrcServer& operator=(const ScriptedIrcServer&) = delete;

  int port() const { return port_; }
  // Takes the connection if one waits, registers the client and answers
  // its JOINs; call it while waiting for anything else.
  void Pump();
  // Sends raw bytes to the client (CR LF not added).
  void SendBytes(std::string_view bytes);
  // True once the client joined `channel`.
  bool Joined(const std::string& channel) const;
  const std::string& nick() const { return nick_; }
  std::string Transcript() const { return received_; }

 private:
  void Answer(const std::string& line);

  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::string pending_;
  std::string received_;
  std::string nick_;
  std::vector<std::string> joined_;
};

}  // namespace nbtest

#include "harness/irc_network.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness/host_tools.h"

namespace nbtest {
namespace {

using namespace std::chrono_literals;

int MillisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

}  // namespace

IrcServer::IrcServer(std::string dir, std::string name, int port, std::vector<Peer> peers,
                     bool penalties, std::optional<Tls> tls)
    : dir_(std::move(dir)), name_(std::move(name)), port_(port), tls_(std::move(tls)) {
  WriteConfiguration(peers, penalties);
  Start();
}

IrcServer::~IrcServer() {
  Kill();
}

// The least a server needs to run as a test's: no PAM, ident or DNS (each
// would wait on the host), room for many clients from one address, nicks
// long enough for a bridge's, and link passwords of the test's own.
void IrcServer::WriteConfiguration(const std::vector<Peer>& peers, bool penalties) const {
  std::ofstream conf(dir_ + "/ngircd.conf");
  conf << "[Global]\n"
       << "Name = " << name_ << "\n"
       << "Info = Natterby test server\n"
       << "AdminInfo1 = test\nAdminInfo2 = test\nAdminEMail = test@" << name_ << "\n"
       << "Listen = 127.0.0.1\n"
       << "Ports = " << port_ << "\n"
       << "MotdPhrase = test server\n"
       << "[Limits]\n"
       << "ConnectRetry = 5\n"
       << "MaxConnectionsIP = 0\n"
       << "MaxNickLength = 30\n"
       << (penalties ? "" : "MaxPenaltyTime = 0\n") << "[Options]\n"
       << "PAM = no\nIdent = no\nDNS = no\n";
  if (tls_) {
    conf << "[SSL]\n"
         << "CertFile = " << tls_->cert_file << "\n"
         << "KeyFile = " << tls_->key_file << "\n"
         << "Ports = " << tls_->port << "\n";
  }
  for (const Peer& peer : peers) {
    // Each side's MyPassword is the other's PeerPassword.
    const std::string mine = name_ + "-" + peer.name;
    const std::string theirs = peer.name + "-" + name_;
    conf << "[Server]\n"
         << "Name = " << peer.name << "\n"
         << "Host = 127.0.0.1\n"
         << "MyPassword = " << mine << "\n"
         << "PeerPassword = " << theirs << "\n";
    if (peer.connects) {
      conf << "Port = " << peer.port << "\n";
    }
  }
  if (!conf) {
    throw std::runtime_error("cannot write " + dir_ + "/ngircd.conf");
  }
}

void IrcServer::Start() {
  if (running()) {
    return;
  }
  started_at_ = Log().size();
  const std::string conf = dir_ + "/ngircd.conf";
  const std::string log = dir_ + "/ngircd.log";
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("cannot fork for ngircd");
  }
  if (pid_ == 0) {
    setpgid(0, 0);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execl(kNgircdPath, kNgircdPath, "-n", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const Deadline deadline = In(kWaitLimit);
  while (!SomethingListensOn(port_) || (tls_ && !SomethingListensOn(tls_->port))) {
    int status = 0;
    if (Clock::now() >= deadline || waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("ngircd " + name_ + " does not listen on " + std::to_string(port_) +
                               ":\n" + Log());
    }
    std::this_thread::sleep_for(10ms);
  }
}

void IrcServer::Kill() {
  if (!running()) {
    return;
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // The port is free again once the kernel forgot the listener.
  const Deadline deadline = In(kWaitLimit);
  while (SomethingListensOn(port_) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

std::string IrcServer::Log() const {
  std::ifstream in(dir_ + "/ngircd.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IrcServer::LinkedTo(const std::string& peer, std::size_t since) const {
  const std::string log = Log();
  const std::string done = "Synchronization with \"" + peer + "\" done";
  return log.find(done, std::max(since, started_at_)) != std::string::npos;
}

bool NgircdHasTls() {
  const CommandResult version = RunCommand(std::string(kNgircdPath) + " --version");
  return version.status == 0 && version.output.find("+SSL") != std::string::npos;
}

IrcNetwork::IrcNetwork(bool lax_hub) {
  char pattern[] = "/tmp/nbirc.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("cannot make a directory for the IRC servers");
  }
  root_ = pattern;
  const std::array<std::string, 2> names = {"hub.test", "leaf.test"};
  const std::array<int, 2> ports = {FreeTcpPort(), FreeTcpPort()};
  for (int index : {0, 1}) {
    const std::string dir = root_ + "/" + names[index];
    std::filesystem::create_directory(dir);
    const int other = 1 - index;
    servers_[index] = std::make_unique<IrcServer>(
        dir, names[index], ports[index],
        std::vector<IrcServer::Peer>{{names[other], ports[other], index == 1}},
        !(lax_hub && index == 0));
  }
}

IrcNetwork::~IrcNetwork() {
  servers_ = {};
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

::testing::AssertionResult IrcNetwork::WaitLinked(Deadline deadline) {
  while (Clock::now() < deadline) {
    if (server(0).LinkedTo(server(1).name(), linked_since_[0]) &&
        server(1).LinkedTo(server(0).name(), linked_since_[1])) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(20ms);
  }
  return ::testing::AssertionFailure()
         << "the servers did not link:\n--- " << server(0).name() << "\n"
         << server(0).Log() << "--- " << server(1).name() << "\n"
         << server(1).Log();
}

void IrcNetwork::Restart(int index) {
  // Both logs must show the new link, not the one before the kill.
  for (int i : {0, 1}) {
    linked_since_[i] = server(i).log_size();
  }
  server(index).Kill();
  server(index).Start();
}

IrcClient::IrcClient(int port, std::string nick, std::string realname) : nick_(std::move(nick)) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress(port);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to the IRC server on " + std::to_string(port));
  }
  Send("NICK " + nick_);
  Send("USER " + nick_ + " 0 * :" + realname);
  if (!WaitForLine(" 001 ")) {
    throw std::runtime_error("the IRC server did not welcome " + nick_ + ":\n" + Transcript());
  }
}

IrcClient::~IrcClient() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

void IrcClient::SendBytes(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t put = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void IrcClient::Send(std::string_view line) {
  SendBytes(std::string(line) + "\r\n");
}

::testing::AssertionResult IrcClient::Join(const std::string& channel) {
  Send("JOIN " + channel);
  return WaitForLine(" 366 " + nick_ + " " + channel);
}

void IrcClient::Say(const std::string& target, std::string_view text) {
  Send("PRIVMSG " + target + " :" + std::string(text));
}

void IrcClient::Act(const std::string& target, std::string_view text) {
  Say(target,
      "\x01"
      "ACTION " +
          std::string(text) + "\x01");
}

::testing::AssertionResult IrcClient::WaitForLine(std::string_view text, Deadline deadline) {
  for (;;) {
    const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
    if (found != lines_.end()) {
      lines_.erase(found);
      return ::testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline || !ReadSome(MillisecondsUntil(deadline))) {
      if (Clock::now() >= deadline || fd_ < 0) {
        return ::testing::AssertionFailure()
               << nick_ << " did not read a line holding \"" << text << "\":\n"
               << Transcript();
      }
    }
  }
}

::testing::AssertionResult IrcClient::WaitClosed(Deadline deadline) {
  while (fd_ >= 0 && Clock::now() < deadline) {
    ReadSome(MillisecondsUntil(deadline));
  }
  if (fd_ < 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the server did not close " << nick_ << "'s connection";
}

int IrcClient::CountLines(std::string_view text) {
  Pump();
  return static_cast<int>(std::count_if(all_.begin(), all_.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

bool IrcClient::Pump() {
  while (ReadSome(0)) {
  }
  return fd_ >= 0;
}

std::string IrcClient::Transcript() const {
  std::string text;
  for (const std::string& line : all_) {
    text += line + "\n";
  }
  return text;
}

// Reads what arrives within the timeout; false when nothing did.
bool IrcClient::ReadSome(int timeout_ms) {
  if (fd_ < 0) {
    return false;
  }
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) {
    return false;
  }
  char buffer[4096];
  const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) {
      return true;
    }
    close(fd_);
    fd_ = -1;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(got));
  TakeLines();
  return true;
}

void IrcClient::TakeLines() {
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.starts_with("PING ")) {
      Send("PONG " + line.substr(5));
    }
    all_.push_back(line);
    lines_.push_back(std::move(line));
  }
}

ScriptedIrcServer::ScriptedIrcServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen for the scripted IRC server");
  }
  port_ = ntohs(address.sin_port);
}

ScriptedIrcServer::~ScriptedIrcServer() {
  for (int fd : {client_, listener_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

void ScriptedIrcServer::Pump() {
  if (client_ < 0) {
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client_ < 0) {
      return;
    }
  }
  char buffer[4096];
  for (ssize_t got; (got = recv(client_, buffer, sizeof buffer, 0)) > 0;) {
    pending_.append(buffer, static_cast<std::size_t>(got));
    received_.append(buffer, static_cast<std::size_t>(got));
  }
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    Answer(line);
  }
}

void ScriptedIrcServer::Answer(const std::string& line) {
  const std::string server = ":scripted.test ";
  if (line.starts_with("NICK ")) {
    nick_ = line.substr(5);
  } else if (line.starts_with("USER ")) {
    SendBytes(server + "001 " + nick_ + " :Welcome\r\n");
  } else if (line.starts_with("JOIN ")) {
    const std::string channel = line.substr(5);
    SendBytes(":" + nick_ + "!bridge@127.0.0.1 JOIN " + channel + "\r\n" + server + "353 " + nick_ +
              " = " + channel + " :" + nick_ + "\r\n" + server + "366 " + nick_ + " " + channel +
              " :End of NAMES list\r\n");
    joined_.push_back(channel);
  } else if (line.starts_with("PING ")) {
    SendBytes(server + "PONG " + line.substr(5) + "\r\n");
  }
}

void ScriptedIrcServer::SendBytes(std::string_view bytes) {
  while (!bytes.empty() && client_ >= 0) {
    const ssize_t put = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool ScriptedIrcServer::Joined(const std::string& channel) const {
  return std::find(joined_.begin(), joined_.end(), channel) != joined_.end();
}

}  // namespace nbtest

// A caller over telnet, as the bench plays one: the client's end of a TCP
// connection on the loopback whose other end a door (or a floor) is handed
// as its line. What arrives goes, less the telnet commands, into a terminal
// screen, which also answers the door's cursor position request as a UTF-8
// terminal does; the door's offers are left unanswered, as a client that
// keeps its defaults leaves them.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "harness/vterm_screen.h"

namespace nbbench {

// A connected pair of TCP sockets on 127.0.0.1: {the server's end, the
// client's end}. Throws when the loopback cannot be used.
inline std::pair<int, int> LoopbackConnection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if (listener < 0 || bind(listener, any, sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, any, &length) != 0) {
    throw std::runtime_error("chat_bench: no loopback socket");
  }
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0 || connect(client, any, sizeof address) != 0) {
    throw std::runtime_error("chat_bench: cannot connect on the loopback");
  }
  const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (server < 0) {
    throw std::runtime_error("chat_bench: no connection on the loopback");
  }
  return {server, client};
}

class TelnetCaller {
 public:
  // Takes the client's end of a connection.
  explicit TelnetCaller(int fd)
      : fd_(fd), screen_([this](std::string_view reply) { Type(reply); }) {
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~TelnetCaller() { close(fd_); }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  int descriptor() const { return fd_; }
  const nbtest::VtermScreen& screen() const { return screen_; }

  // Sends every byte, waiting for room as long as a second.
  void Type(std::string_view bytes) {
    for (int waits = 0; !bytes.empty() && waits < 100;) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      pollfd room{fd_, POLLOUT, 0};
      poll(&room, 1, 10);
      ++waits;
    }
  }

  // Takes what arrived; true when anything did.
  bool Pump() {
    char buffer[8192];
    bool any = false;
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      any = true;
      screen_.Feed(Strip(std::string_view(buffer, static_cast<std::size_t>(got))));
    }
    return any;
  }

 private:
  // Where the stream stands: in data, after an IAC, at a negotiation's
  // option byte, in a subnegotiation, after an IAC in one.
  enum class Scan { kData, kIac, kOption, kSub, kSubIac };
  static constexpr char kIac = '\xff';
  static constexpr char kSb = '\xfa';
  static constexpr char kSe = '\xf0';

  // The data less the telnet commands; a doubled IAC is one 0xFF.
  std::string Strip(std::string_view raw) {
    std::string data;
    for (const char byte : raw) {
      switch (scan_) {
        case Scan::kData:
          byte == kIac ? void(scan_ = Scan::kIac) : data.push_back(byte);
          break;
        case Scan::kIac:
          if (byte == kIac) {
            data.push_back(byte);
            scan_ = Scan::kData;
          } else if (byte == kSb) {
            scan_ = Scan::kSub;
          } else {
            // WILL, WONT, DO and DONT (0xFB to 0xFE) name an option next.
            const auto command = static_cast<unsigned char>(byte);
            scan_ = command >= 0xFB ? Scan::kOption : Scan::kData;
          }
          break;
        case Scan::kOption:
          scan_ = Scan::kData;
          break;
        case Scan::kSub:
          scan_ = byte == kIac ? Scan::kSubIac : Scan::kSub;
          break;
        case Scan::kSubIac:
          scan_ = byte == kSe ? Scan::kData : Scan::kSub;
          break;
      }
    }
    return data;
  }

  int fd_;
  nbtest::VtermScreen screen_;
  Scan scan_ = Scan::kData;
};

}  // namespace nbbench

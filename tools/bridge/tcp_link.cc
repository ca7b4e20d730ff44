#include "tools/bridge/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nb::bridge {
namespace {

class TcpLink : public Link {
 public:
  explicit TcpLink(int fd) : fd_(fd) {}
  ~TcpLink() override { close(fd_); }

  int fd() const override { return fd_; }

  bool Send(std::string_view bytes, std::string* why) override {
    queued_.append(bytes);
    return Flush(why);
  }

  bool Flush(std::string* why) override {
    while (!queued_.empty()) {
      const ssize_t put = send(fd_, queued_.data(), queued_.size(), MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;
      }
      if (put <= 0) {
        *why = std::string("writing to the server failed: ") + std::strerror(errno);
        return false;
      }
      queued_.erase(0, static_cast<std::size_t>(put));
    }
    return true;
  }

  bool WantsWrite() const override { return !queued_.empty(); }

  bool Receive(std::string* bytes, std::string* why) override {
    char buffer[4096];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0) {
        bytes->append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < sizeof buffer) {
          return true;
        }
        continue;
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;
      }
      *why = got == 0 ? "the server closed the connection"
                      : std::string("reading from the server failed: ") + std::strerror(errno);
      return false;
    }
  }

 private:
  int fd_;
  std::string queued_;
};

// A non-blocking connect, waited for at most `timeout_ms`.
int ConnectWithin(const addrinfo& address, int timeout_ms, std::string* why) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address.ai_protocol);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    *why = std::strerror(errno);
    close(fd);
    return -1;
  }
  pollfd ready{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (poll(&ready, 1, timeout_ms) != 1 ||
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    *why = error != 0 ? std::strerror(error) : "no answer in time";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<Link> OpenTcpLink(const std::string& host, int port, int timeout_ms,
                                  std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked != 0) {
    *why = "cannot find " + host + ": " + gai_strerror(looked);
    return nullptr;
  }
  std::string last = "no address";
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = ConnectWithin(*address, timeout_ms, &last);
    if (fd >= 0) {
      freeaddrinfo(found);
      return std::make_unique<TcpLink>(fd);
    }
  }
  freeaddrinfo(found);
  *why = "cannot connect to " + host + ":" + std::to_string(port) + ": " + last;
  return nullptr;
}

}  // namespace nb::bridge

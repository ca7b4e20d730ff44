#include "platform/net/socket_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace nb {

namespace {

// Read at most this much in one Receive, so that a flooding server cannot
// hold the caller's loop; what is left stays readable for the next poll.
constexpr std::size_t kMostReadAtOnce = 64 * 1024;
// A server that takes nothing while this much waits for it is gone.
constexpr std::size_t kMostUnsent = 64 * 1024;
// TLS writes at most one record at a time.
constexpr std::size_t kTlsRecord = 16 * 1024;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// The oldest OpenSSL error queued, or the system's error when OpenSSL has
// none (a failed read or write of the socket).
std::string OpenSslText(int saved_errno) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return saved_errno != 0 ? ErrnoText(saved_errno) : "the connection ended";
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Only a plain file is handed to OpenSSL: a FIFO named as the CA file would
// block its reader until a writer came, and the bridge with it.
bool IsReadableFile(const std::string& path, std::string* why) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    *why = "cannot read the CA file " + path + ": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *why = "cannot read the CA file " + path + ": it is not a plain file";
    return false;
  }
  return true;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits for the descriptor to be ready for `events`; false at the deadline
// or once `given_up` says so, which is asked between short slices so that
// a stop is not kept waiting for the whole timeout.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
             const std::function<bool()>& given_up) {
  while (true) {
    if (given_up && given_up()) {
      return false;
    }
    const int left = MillisecondsLeft(deadline);
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, std::min(left, kGiveUpCheckMs));
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ready == 0 && left <= kGiveUpCheckMs) {
      return false;
    }
  }
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE on a link
// the server closed. For the span of a call the signal is held for this
// thread and a SIGPIPE it raised taken back, so that the failure comes back
// as an error instead of ending the program.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec none{0, 0};
      sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

// Runs a call and turns an exception (only running out of memory can
// raise one here) into a failure.
template <typename Call, typename Result>
Result Guarded(Call call, Result on_exception, std::string* why) {
  try {
    return call();
  } catch (const std::exception& error) {
    *why = std::string("the link failed: ") + error.what();
  } catch (...) {
    *why = "the link failed";
  }
  return on_exception;
}

}  // namespace

std::unique_ptr<NetLink> MakeSocketLink() {
  return std::make_unique<SocketLink>();
}

SocketLink::~SocketLink() {
  Close();
}

bool SocketLink::Connect(const LinkTarget& target, std::string* why) {
  Close();
  const bool ok = Guarded(
      [&] {
        where_ = target.host + ":" + std::to_string(target.port);
        given_up_ = target.given_up;
        const Deadline deadline = std::chrono::steady_clock::now() + target.timeout;
        return ConnectTcp(target, deadline, why) &&
               (!target.tls || StartTls(target, deadline, why));
      },
      false, why);
  if (!ok) {
    if (given_up_ && given_up_()) {
      *why = "gave up connecting to " + where_ + " to stop";
    }
    Close();
  }
  return ok;
}

bool SocketLink::ConnectTcp(const LinkTarget& target, Deadline deadline, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error =
      getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found);
  if (error != 0) {
    *why = "cannot find the host " + target.host + ": " +
           (error == EAI_SYSTEM ? ErrnoText(errno) : gai_strerror(error));
    return false;
  }
  bool connected = false;
  for (const addrinfo* address = found; address != nullptr && !connected;
       address = address->ai_next) {
    connected = ConnectTo(*address, where_, deadline, why);
  }
  freeaddrinfo(found);
  return connected;
}

bool SocketLink::ConnectTo(const addrinfo& address, const std::string& where, Deadline deadline,
                           std::string* why) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address.ai_protocol);
  if (fd < 0) {
    *why = "cannot open a socket for " + where + ": " + ErrnoText(errno);
    return false;
  }
  int error = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      error = ETIMEDOUT;
      if (WaitFor(fd, POLLOUT, deadline, given_up_)) {
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      }
    }
  }
  if (error != 0) {
    *why = error == ETIMEDOUT ? "no answer from " + where + " in time"
                              : "cannot connect to " + where + ": " + ErrnoText(error);
    close(fd);
    return false;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // lines are small and paced
  fd_ = fd;
  return true;
}

bool SocketLink::StartTls(const LinkTarget& target, Deadline deadline, std::string* why) {
  ERR_clear_error();
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) {
    *why = "cannot set up TLS: " + OpenSslText(0);
    return false;
  }
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  // A server that drops the connection without TLS's closing alert has
  // closed the link all the same; a line it cut short is never completed.
  SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (!target.ca_file.empty()) {
    if (!IsReadableFile(target.ca_file, why)) {
      return false;
    }
    if (SSL_CTX_load_verify_locations(context_, target.ca_file.c_str(), nullptr) != 1) {
      *why = "cannot read the CA file " + target.ca_file + ": " + OpenSslText(errno);
      return false;
    }
  } else if (SSL_CTX_set_default_verify_paths(context_) != 1) {
    *why = "cannot load the system's CA certificates: " + OpenSslText(errno);
    return false;
  }
  ssl_ = SSL_new(context_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 ||
      // The name the certificate must carry (a DNS name or an address) and,
      // for a name, the server name indication.
      SSL_set1_host(ssl_, target.host.c_str()) != 1 ||
      (!IsIpLiteral(target.host) && SSL_set_tlsext_host_name(ssl_, target.host.c_str()) != 1)) {
    *why = "cannot set up TLS for " + where_ + ": " + OpenSslText(0);
    return false;
  }
  // A write that the socket took only in part goes on from where it stopped,
  // from a buffer that may have moved.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return Handshake(target, deadline, why);
}

bool SocketLink::Handshake(const LinkTarget& target, Deadline deadline, std::string* why) {
  PipeSignalHeld held;
  while (true) {
    ERR_clear_error();
    const int result = SSL_connect(ssl_);
    if (result == 1) {
      break;
    }
    const int error = SSL_get_error(ssl_, result);
    const short events =
        error == SSL_ERROR_WANT_READ ? POLLIN : (error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0);
    if (events == 0) {
      *why = HandshakeFailure(target);
      return false;
    }
    if (!WaitFor(fd_, events, deadline, given_up_)) {
      *why = "no TLS handshake with " + where_ + " in time";
      return false;
    }
  }
  // The handshake fails on a bad certificate already; checked again so that
  // nothing unverified is ever used.
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  const bool verified = certificate != nullptr && SSL_get_verify_result(ssl_) == X509_V_OK;
  X509_free(certificate);
  if (!verified) {
    *why = "the server " + where_ + " showed no verified certificate";
    return false;
  }
  return true;
}

std::string SocketLink::HandshakeFailure(const LinkTarget& target) const {
  const int saved_errno = errno;
  const long verdict = SSL_get_verify_result(ssl_);
  if (verdict != X509_V_OK) {
    ERR_clear_error();
    return "the certificate of " + where_ + " is refused (" +
           X509_verify_cert_error_string(verdict) + ")" +
           (target.ca_file.empty() ? "" : " with the CA file " + target.ca_file);
  }
  return "the TLS handshake with " + where_ + " failed: " + OpenSslText(saved_errno);
}

LinkStatus SocketLink::Send(std::string_view bytes, std::string* why) {
  if (fd_ < 0) {
    *why = "the link is closed";
    return LinkStatus::kFailed;
  }
  return Guarded(
      [&] {
        if (unsent_.size() + bytes.size() > kMostUnsent) {
          return Failed("the server " + where_ + " takes nothing", why);
        }
        unsent_.append(bytes);
        return Flush(why);
      },
      LinkStatus::kFailed, why);
}

LinkStatus SocketLink::Flush(std::string* why) {
  if (fd_ < 0) {
    *why = "the link is closed";
    return LinkStatus::kFailed;
  }
  return ssl_ != nullptr ? FlushTls(why) : FlushPlain(why);
}

LinkStatus SocketLink::FlushPlain(std::string* why) {
  while (!unsent_.empty()) {
    const ssize_t sent = send(fd_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      unsent_.erase(0, static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      return Failed("cannot write to " + where_ + ": " + ErrnoText(errno), why);
    }
  }
  return LinkStatus::kOk;
}

LinkStatus SocketLink::FlushTls(std::string* why) {
  PipeSignalHeld held;
  read_wants_write_ = false;
  while (!unsent_.empty()) {
    ERR_clear_error();
    const int size = static_cast<int>(std::min(unsent_.size(), kTlsRecord));
    const int sent = SSL_write(ssl_, unsent_.data(), size);
    if (sent > 0) {
      unsent_.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    const int error = SSL_get_error(ssl_, sent);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      break;
    }
    return Failed("cannot write to " + where_ + ": " + OpenSslText(errno), why);
  }
  return LinkStatus::kOk;
}

LinkStatus SocketLink::Receive(std::string* bytes, std::string* why) {
  if (fd_ < 0) {
    *why = "the link is closed";
    return LinkStatus::kFailed;
  }
  return Guarded(
      [&] { return ssl_ != nullptr ? ReceiveTls(bytes, why) : ReceivePlain(bytes, why); },
      LinkStatus::kFailed, why);
}

LinkStatus SocketLink::ReceivePlain(std::string* bytes, std::string* why) {
  char buffer[4096];
  std::size_t taken = 0;
  while (taken < kMostReadAtOnce) {
    const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      bytes->append(buffer, static_cast<std::size_t>(got));
      taken += static_cast<std::size_t>(got);
    } else if (got == 0) {
      *why = "the server " + where_ + " closed the link";
      return LinkStatus::kClosed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      return Failed("cannot read from " + where_ + ": " + ErrnoText(errno), why);
    }
  }
  return LinkStatus::kOk;
}

LinkStatus SocketLink::ReceiveTls(std::string* bytes, std::string* why) {
  PipeSignalHeld held;
  char buffer[4096];
  std::size_t taken = 0;
  // What OpenSSL already decrypted is read out whatever the count: the
  // descriptor would not show it to poll.
  while (taken < kMostReadAtOnce || SSL_pending(ssl_) > 0) {
    ERR_clear_error();
    const int got = SSL_read(ssl_, buffer, sizeof buffer);
    if (got > 0) {
      bytes->append(buffer, static_cast<std::size_t>(got));
      taken += static_cast<std::size_t>(got);
      continue;
    }
    const int error = SSL_get_error(ssl_, got);
    if (error == SSL_ERROR_WANT_READ) {
      break;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
      read_wants_write_ = true;
      break;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
      *why = "the server " + where_ + " closed the link";
      return LinkStatus::kClosed;
    }
    if (error == SSL_ERROR_SYSCALL && errno == 0) {
      *why = "the server " + where_ + " closed the link without ending TLS";
      ERR_clear_error();
      return LinkStatus::kClosed;
    }
    return Failed("cannot read from " + where_ + ": " + OpenSslText(errno), why);
  }
  return LinkStatus::kOk;
}

LinkStatus SocketLink::Failed(std::string text, std::string* why) {
  *why = std::move(text);
  return LinkStatus::kFailed;
}

void SocketLink::Close() {
  if (ssl_ != nullptr) {
    PipeSignalHeld held;
    SSL_shutdown(ssl_);  // one try at the closing alert; the socket does not wait
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  if (context_ != nullptr) {
    SSL_CTX_free(context_);
    context_ = nullptr;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  unsent_.clear();
  read_wants_write_ = false;
}

}  // namespace nb

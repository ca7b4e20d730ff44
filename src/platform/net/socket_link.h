// NetLink on a non-blocking POSIX socket, with OpenSSL's TLS over it when
// the target asks for TLS. Verification is never optional: the peer must
// show a certificate that chains to a trusted CA and names the host.
#pragma once

#include <functional>
#include <string>

#include "platform/net/net_link.h"

struct addrinfo;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace nb {

class SocketLink : public NetLink {
 public:
  SocketLink() = default;
  ~SocketLink() override;
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  bool Connect(const LinkTarget& target, std::string* why) override;
  int fd() const override { return fd_; }
  bool WantsWrite() const override { return !unsent_.empty() || read_wants_write_; }
  LinkStatus Send(std::string_view bytes, std::string* why) override;
  LinkStatus Flush(std::string* why) override;
  LinkStatus Receive(std::string* bytes, std::string* why) override;
  void Close() override;

 private:
  using Deadline = std::chrono::steady_clock::time_point;

  bool ConnectTcp(const LinkTarget& target, Deadline deadline, std::string* why);
  bool ConnectTo(const addrinfo& address, const std::string& where, Deadline deadline,
                 std::string* why);
  bool StartTls(const LinkTarget& target, Deadline deadline, std::string* why);
  bool Handshake(const LinkTarget& target, Deadline deadline, std::string* why);
  std::string HandshakeFailure(const LinkTarget& target) const;
  LinkStatus FlushPlain(std::string* why);
  LinkStatus FlushTls(std::string* why);
  LinkStatus ReceivePlain(std::string* bytes, std::string* why);
  LinkStatus ReceiveTls(std::string* bytes, std::string* why);
  LinkStatus Failed(std::string text, std::string* why);

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string where_;               // "host:port", for the sentences
  std::function<bool()> given_up_;  // the target's, while connecting
  std::string unsent_;              // what the socket did not take yet
  bool read_wants_write_ = false;
};

}  // namespace nb

// A byte stream to a server over TCP, with TLS when asked: the only road
// from the bridge to the network. Connecting waits (up to the target's
// timeout); after that every call returns at once, and the descriptor is
// the caller's to poll. Every failure comes back as a sentence for a log;
// no call throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nb {

// How often a connection that waits asks whether to give up.
inline constexpr int kGiveUpCheckMs = 250;

struct LinkTarget {
  std::string host;
  std::uint16_t port = 6667;
  // TLS with the server's certificate verified against the CA file, or the
  // system's CA certificates when none is named, and against the host name.
  bool tls = false;
  std::string ca_file;
  std::chrono::milliseconds timeout{15000};  // for the name, the connection and TLS
  // Asked while connecting, at least every kGiveUpCheckMs: true abandons
  // the connection (the program was asked to stop). Unset: never.
  std::function<bool()> given_up;
};

enum class LinkStatus {
  kOk,      // all went, or all there was came (perhaps nothing)
  kClosed,  // the server ended the link
  kFailed,  // the link broke
};

class NetLink {
 public:
  virtual ~NetLink() = default;

  // Closes any link there was and opens one to the target. On failure false,
  // with *why saying what failed (the name, the connection, the
  // certificate), and the link stays closed.
  virtual bool Connect(const LinkTarget& target, std::string* why) = 0;
  // The descriptor to poll for reading, -1 while closed.
  virtual int fd() const = 0;
  // Bytes wait to be written: poll for writing too, then Flush.
  virtual bool WantsWrite() const = 0;
  // Writes the bytes, holding what the socket does not take yet.
  virtual LinkStatus Send(std::string_view bytes, std::string* why) = 0;
  virtual LinkStatus Flush(std::string* why) = 0;
  // Appends whatever has arrived to *bytes without waiting.
  virtual LinkStatus Receive(std::string* bytes, std::string* why) = 0;
  // Ends the link (for TLS with its closing alert); closed links ignore it.
  virtual void Close() = 0;
};

// The real link, on the host's sockets and OpenSSL.
std::unique_ptr<NetLink> MakeSocketLink();

}  // namespace nb

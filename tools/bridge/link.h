// The bridge's connection to its IRC server, as the program's loop uses
// it: bytes out (queued when the socket is full) and in, never blocking,
// and a descriptor for the wait.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nb::bridge {

class Link {
 public:
  virtual ~Link() = default;
  // Readable when there is something to Receive; writable when
  // WantsWrite and there is room.
  virtual int fd() const = 0;
  // Queues the bytes and writes what the link takes now; false (and *why)
  // once the link is broken.
  virtual bool Send(std::string_view bytes, std::string* why) = 0;
  // Writes what is queued, as far as the link takes it.
  virtual bool Flush(std::string* why) = 0;
  virtual bool WantsWrite() const = 0;
  // Appends what arrived to *bytes; false (and *why) at the end or on an
  // error. True with nothing appended when nothing is there yet.
  virtual bool Receive(std::string* bytes, std::string* why) = 0;
};

// Opens a link to host:port (with TLS, verifying the server's
// certificate); nullptr with the reason when it cannot.
using LinkOpener = std::function<std::unique_ptr<Link>(const std::string& host, int port, bool tls,
                                                       std::string* why)>;

}  // namespace nb::bridge

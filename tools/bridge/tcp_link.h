// A plain TCP link (no TLS): getaddrinfo, a connect bounded in time, then
// a non-blocking socket.
#pragma once

#include <memory>
#include <string>

#include "tools/bridge/link.h"

namespace nb::bridge {

// nullptr with the reason when no address of the host takes the
// connection within `timeout_ms`.
std::unique_ptr<Link> OpenTcpLink(const std::string& host, int port, int timeout_ms,
                                  std::string* why);

}  // namespace nb::bridge

#include "platform/posix/machine_id.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace nb {
namespace {

constexpr char kMachineIdPath[] = "/etc/machine-id";

// FNV-1a: stable across builds and hosts, which std::hash is not.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The file's text, read with the system's calls: a file stream would set
// up the library's locales for this one read.
std::string MachineIdText() {
  std::string text;
  const int fd = open(kMachineIdPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char buffer[256];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

}  // namespace

std::uint64_t MachineIdOf(std::string_view machine_id_text, std::string_view host_name) {
  std::string_view id = Trimmed(machine_id_text);
  // systemd writes this word until the first boot has made the id.
  if (id == "uninitialized") {
    id = {};
  }
  std::string source;
  if (!id.empty()) {
    source = "machine-id " + std::string(id);
  } else if (const std::string_view host = Trimmed(host_name); !host.empty()) {
    source = "host " + std::string(host);
  } else {
    return 0;
  }
  const std::uint64_t hash = Fnv1a(source);
  return hash != 0 ? hash : 1;
}

std::uint64_t HostMachineId() {
  const std::string text = MachineIdText();
  struct utsname names = {};
  const char* host = uname(&names) == 0 ? names.nodename : "";
  return MachineIdOf(text, host);
}

}  // namespace nb

// Which machine a node runs on, as a number: node records carry their
// writer's, since a lock on a shared file is seen only by the machine that
// took it unless the file system shares locks across machines.
#pragma once

#include <cstdint>
#include <string_view>

namespace nb {

// A 64-bit hash of the machine's id (the text of /etc/machine-id), or of
// its host name where that text is empty or missing; 0 only when both are
// empty, which stands for "unknown".
std::uint64_t MachineIdOf(std::string_view machine_id_text, std::string_view host_name);

// This host's: /etc/machine-id, else the host name uname gives.
std::uint64_t HostMachineId();

}  // namespace nb

#include "platform/console/console_spies.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/posix/event_waiter.h"

namespace nb {
namespace {

// Keys are read while a whole packet's room is left below this; the rest
// wait in the spies' sockets.
constexpr std::size_t kMostKeysWaiting = 256;

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A group number, or a name in /etc/group; false for one the host does
// not know. The doors are linked statically, where the name service's
// modules cannot be loaded safely: the files are read as they are.
bool GroupOf(const std::string& group, gid_t* gid) {
  if (group.empty()) {
    *gid = getegid();
    return true;
  }
  if (group.find_first_not_of("0123456789") == std::string::npos && group.size() <= 9) {
    *gid = static_cast<gid_t>(std::stoul(group));
    return true;
  }
  std::ifstream groups("/etc/group");
  for (std::string line; std::getline(groups, line);) {
    // name:password:gid:members
    const std::size_t name_end = line.find(':');
    const std::size_t gid_start = line.find(':', name_end == std::string::npos ? 0 : name_end + 1);
    if (name_end == std::string::npos || gid_start == std::string::npos ||
        line.compare(0, name_end, group) != 0 || name_end != group.size()) {
      continue;
    }
    const std::string number =
        line.substr(gid_start + 1, line.find(':', gid_start + 1) - gid_start - 1);
    if (!number.empty() && number.size() <= 9 &&
        number.find_first_not_of("0123456789") == std::string::npos) {
      *gid = static_cast<gid_t>(std::stoul(number));
      return true;
    }
  }
  return false;
}

#ifndef SO_PEERGROUPS
#define SO_PEERGROUPS 59  // Linux 4.13 and later
#endif

// Whether the connection's further groups include the group: the kernel
// keeps them as they were when the peer connected (SO_PEERGROUPS). False
// where the kernel does not have them.
bool ConnectedInGroup(int fd, gid_t group) {
  std::vector<gid_t> groups(32);
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return std::find(groups.begin(), groups.end(), group) != groups.end();
    }
    if (errno != ERANGE) {
      return false;
    }
    groups.resize(length / sizeof(gid_t) + 1);  // the length it needs
  }
  return false;
}

}  // namespace

std::unique_ptr<ConsoleSpies> ConsoleSpies::Listen(const std::string& host_path,
                                                   const std::string& group, EventWaiter& waiter,
                                                   std::string* why,
                                                   std::function<std::int64_t()> now_ms) {
  gid_t gid = 0;
  if (!GroupOf(group, &gid)) {
    *why = "NBSPYGROUP names no group of this host (" + group + ")";
    return nullptr;
  }
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (host_path.empty() || host_path.size() >= sizeof address.sun_path) {
    *why = host_path + " is too long a name for a socket";
    return nullptr;
  }
  std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
  // A socket left by a door that died is replaced; any other file there
  // is the sysop's and stays.
  struct stat there;
  if (lstat(host_path.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode)) {
      *why = host_path + " is there and is no socket";
      return nullptr;
    }
    (void)unlink(host_path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = Errno("socket");
    return nullptr;
  }
  if (bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
    *why = Errno(("bind " + host_path).c_str());
    close(fd);
    return nullptr;
  }
  // Connecting takes write permission: the owner and the group only. Each
  // spy's credentials are checked again when it connects.
  if (chmod(host_path.c_str(), 0660) != 0 ||
      (gid != getegid() && chown(host_path.c_str(), static_cast<uid_t>(-1), gid) != 0) ||
      listen(fd, kMostSpies) != 0) {
    *why = Errno(("prepare " + host_path).c_str());
    close(fd);
    (void)unlink(host_path.c_str());
    return nullptr;
  }
  return std::unique_ptr<ConsoleSpies>(
      new ConsoleSpies(fd, host_path, gid, waiter, std::move(now_ms)));
}

ConsoleSpies::ConsoleSpies(int listen_fd, std::string path, gid_t group, EventWaiter& waiter,
                           std::function<std::int64_t()> now_ms)
    : listen_fd_(listen_fd),
      path_(std::move(path)),
      group_(group),
      waiter_(waiter),
      now_ms_(std::move(now_ms)) {
  waiter_.AddWakeDescriptor(listen_fd_);
}

ConsoleSpies::~ConsoleSpies() {
  while (!spies_.empty()) {
    Drop(spies_.size() - 1);
  }
  waiter_.RemoveWakeDescriptor(listen_fd_);
  close(listen_fd_);
  (void)unlink(path_.c_str());
}

bool ConsoleSpies::Admits(int fd, std::string* who) const {
  struct ucred peer = {};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    *who = "a spy whose credentials could not be read";
    return false;
  }
  *who = "user " + std::to_string(peer.uid);
  // The credentials the peer connected with, never the process as it is
  // now: by the time of the accept it may have become another program
  // (a set-group-ID one) that the connection must not lend its group.
  return peer.uid == 0 || peer.uid == geteuid() || peer.gid == group_ ||
         ConnectedInGroup(fd, group_);
}

void ConsoleSpies::Accept() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      return;  // none waiting (EAGAIN), or one that gave up meanwhile
    }
    std::string who;
    if (!Admits(fd, &who)) {
      notes_.push_back("Spy refused: " + who + " is not in the sysop's group.");
      close(fd);
      continue;
    }
    if (spies_.size() >= static_cast<std::size_t>(kMostSpies)) {
      notes_.push_back("Spy refused: " + std::to_string(kMostSpies) + " are watching already.");
      close(fd);
      continue;
    }
    Spy spy;
    spy.fd = fd;
    spy.pacer.SetBytesPerSecond(kKeysPerSecond);
    spies_.push_back(std::move(spy));
    waiter_.AddWakeDescriptor(fd);
    notes_.push_back("Spy attached: " + who + ".");
  }
}

// The spies that went are seen to first, so that their places are free
// for those who come in the same moment.
void ConsoleSpies::Service() {
  ReadKeysOfAll(true);
  DropHungUp();
  Accept();
}

// Spies whose far end has closed, though keys of theirs may still wait
// unread behind their pace: they are gone, and what they sent last is not
// typed for them after they left.
void ConsoleSpies::DropHungUp() {
  if (spies_.empty()) {
    return;
  }
  std::vector<struct pollfd> fds;
  for (const Spy& spy : spies_) {
    fds.push_back({spy.fd, POLLRDHUP, 0});
  }
  if (poll(fds.data(), fds.size(), 0) <= 0) {
    return;
  }
  for (std::size_t i = spies_.size(); i-- > 0;) {
    if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      Drop(i);
    }
  }
}

void ConsoleSpies::ReadKeys() {
  ReadKeysOfAll(false);
}

void ConsoleSpies::ReadKeysOfAll(bool drained_too) {
  const std::int64_t now = now_ms_();
  for (std::size_t i = spies_.size(); i-- > 0;) {
    if (spies_[i].drained && !drained_too) {
      continue;
    }
    bool gone = false;
    ReadKeysOf(spies_[i], now, &gone);
    if (gone) {
      Drop(i);
    }
  }
}

// A packet at a time while the spy's pace allows one: its keys go in
// whole, and a packet of many leaves a debt that the pace pays off first.
void ConsoleSpies::ReadKeysOf(Spy& spy, std::int64_t now, bool* gone) {
  while (spy.pacer.Allowance(now) > 0 && keys_.size() + kSpyKeyPacketBytes <= kMostKeysWaiting) {
    std::uint8_t packet[kSpyKeyPacketBytes];
    const ssize_t got = recv(spy.fd, packet, sizeof packet, MSG_DONTWAIT);
    spy.drained = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (got < 0) {
      *gone = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      return;
    }
    if (got == 0) {
      *gone = true;
      return;
    }
    spy.pacer.Took(static_cast<std::size_t>(got));
    if (std::equal(packet, packet + got, kSpyTakesChanges.begin(), kSpyTakesChanges.end())) {
      spy.takes_changes = true;
      continue;
    }
    // An extended key is two bytes: both go in, or neither.
    for (ssize_t k = 0; k < got; ++k) {
      const bool extended = packet[k] == 0;
      if (extended && k + 1 == got) {
        break;
      }
      keys_.push_back(packet[k]);
      if (extended) {
        keys_.push_back(packet[++k]);
      }
    }
  }
}

int ConsoleSpies::PrepareWait() {
  const std::int64_t now = now_ms_();
  int soonest = -1;
  for (Spy& spy : spies_) {
    const int paced_ms = spy.pacer.MillisecondsUntilInput(now);
    Watch(spy, paced_ms == 0);
    if (paced_ms > 0) {
      soonest = soonest < 0 ? paced_ms : std::min(soonest, paced_ms);
    }
  }
  return soonest;
}

void ConsoleSpies::Watch(Spy& spy, bool watched) {
  if (spy.watched == watched) {
    return;
  }
  if (watched) {
    waiter_.AddWakeDescriptor(spy.fd);
  } else {
    waiter_.RemoveWakeDescriptor(spy.fd);
  }
  spy.watched = watched;
}

void ConsoleSpies::Publish(const Screen& screen) {
  whole_encoded_ = false;
  for (std::size_t i = spies_.size(); i-- > 0;) {
    Spy& spy = spies_[i];
    if (spy.sent_version == screen.version() && spy.sent_bells == screen.bells()) {
      continue;
    }
    const bool whole = !spy.takes_changes || spy.sent_version == 0;
    if (!SendTo(spy, screen, whole)) {
      Drop(i);
    }
  }
}

// A packet goes whole or not at all: a spy too slow to take it gets what
// changed up to the screen as it stands at a later refresh.
bool ConsoleSpies::SendTo(Spy& spy, const Screen& screen, bool whole) {
  std::span<const std::uint8_t> packet;
  if (whole) {
    if (!whole_encoded_) {
      EncodeSpyFrame(screen, &whole_);
      whole_encoded_ = true;
    }
    packet = whole_;
  } else {
    packet = std::span(changes_).first(EncodeSpyChanges(screen, *spy.held, &changes_));
  }
  if (send(spy.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
      static_cast<ssize_t>(packet.size())) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
  spy.sent_version = screen.version();
  spy.sent_bells = screen.bells();
  spy.held->Take(screen);
  return true;
}

std::uint8_t ConsoleSpies::ReadKey() {
  if (keys_.empty()) {
    return 0;
  }
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

std::vector<std::string> ConsoleSpies::TakeNotes() {
  return std::exchange(notes_, {});
}

void ConsoleSpies::Drop(std::size_t index) {
  Watch(spies_[index], false);
  close(spies_[index].fd);
  spies_.erase(spies_.begin() + static_cast<std::ptrdiff_t>(index));
  notes_.push_back("Spy detached.");
}

}  // namespace nb

#include "platform/posix/event_waiter.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

namespace nb {

bool IsNetworkFileSystem(long type) {
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and friends)
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

EventWaiter::EventWaiter() {
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) {
    // Most often the per-user limit fs.inotify.max_user_instances.
    polling_reason_ = std::string("inotify is not available (") + std::strerror(errno) + ")";
  }
}

std::string EventWaiter::Describe() const {
  if (!polling_) {
    return "Changes of the shared files are seen through inotify.";
  }
  return "Shared files are polled every " + std::to_string(kPollIntervalMs) +
         " ms: " + polling_reason_ + ".";
}

std::string EventWaiter::TakeNote() {
  std::string now = Describe();
  if (now == noted_) {
    return {};
  }
  noted_ = now;
  return now;
}

void EventWaiter::Unwatch(const std::string& host_path) {
  const auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [&](const Watched& w) { return w.path == host_path; });
  if (found == watched_.end()) {
    return;
  }
  if (found->id >= 0) {
    inotify_rm_watch(inotify_fd_, found->id);
    std::erase(bell_ids_, found->id);
  }
  watched_.erase(found);
}

EventWaiter::~EventWaiter() {
  if (inotify_fd_ >= 0) {
    close(inotify_fd_);
  }
}

int EventWaiter::AddWatch(const std::string& host_path, std::uint32_t events, bool* remote) {
  struct statfs info;
  *remote = statfs(host_path.c_str(), &info) == 0 && IsNetworkFileSystem(info.f_type);
  if (*remote || inotify_fd_ < 0) {
    return -1;
  }
  // Added to whatever else watches the same path, never replacing it.
  return inotify_add_watch(inotify_fd_, host_path.c_str(), events | IN_MASK_ADD);
}

bool EventWaiter::Watch(const std::string& host_directory) {
  return WatchFor(host_directory, IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
}

bool EventWaiter::WatchBell(const std::string& host_file, const std::string& why_unseen) {
  const bool seen =
      WatchFor(host_file, IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW, why_unseen);
  const auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [&](const Watched& w) { return w.path == host_file; });
  if (found->id >= 0 &&
      std::find(bell_ids_.begin(), bell_ids_.end(), found->id) == bell_ids_.end()) {
    bell_ids_.push_back(found->id);
  }
  return seen;
}

bool EventWaiter::TakeBellRung() {
  return std::exchange(bell_rung_, false) || polling_;
}

bool EventWaiter::TakeBellGone() {
  return std::exchange(bell_gone_, false) && !polling_;
}

bool EventWaiter::WatchFor(const std::string& host_path, std::uint32_t events,
                           const std::string& why_unseen) {
  if (std::any_of(watched_.begin(), watched_.end(),
                  [&](const Watched& w) { return w.path == host_path; })) {
    return !polling_;
  }
  bool remote = false;
  const int id = AddWatch(host_path, events, &remote);
  watched_.push_back(Watched{host_path, id});
  if (id < 0) {
    polling_ = true;
    if (remote) {
      polling_reason_ = host_path + " is on a network file system";
    } else if (polling_reason_.empty()) {
      polling_reason_ = why_unseen.empty() ? "inotify cannot watch " + host_path : why_unseen;
    }
  }
  return id >= 0;
}

namespace {

// What lets a lock on a file go: a writer's close; and what leaves the
// watch blind to it: the file replaced, moved or removed (a link count
// change is an IN_ATTRIB).
constexpr std::uint32_t kCloseEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

std::uint64_t EventWaiter::ClosesOf(const std::string& host_file) {
  auto known = std::find_if(closes_watched_.begin(), closes_watched_.end(),
                            [&](const Watched& w) { return w.path == host_file; });
  if (known == closes_watched_.end()) {
    bool remote = false;
    const int id = AddWatch(host_file, kCloseEvents | IN_DONT_FOLLOW, &remote);
    known = closes_watched_.insert(closes_watched_.end(), Watched{host_file, id});
  }
  return known->id >= 0 ? closes_seen_ : ++closes_seen_;
}

namespace {

// What makes a missing name appear, or its directory's names unknown.
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

bool EventWaiter::WatchNames(const std::string& host_directory) {
  if (const auto known = std::find_if(names_watched_.begin(), names_watched_.end(),
                                      [&](const Watched& w) { return w.path == host_directory; });
      known != names_watched_.end()) {
    return known->id >= 0;
  }
  bool remote = false;
  const int id = AddWatch(host_directory, kNameEvents | IN_ONLYDIR, &remote);
  names_watched_.push_back(Watched{host_directory, id});
  return id >= 0;
}

bool EventWaiter::TakeNamesChanged() {
  return std::exchange(names_changed_, false);
}

static_assert(EventWaiter::kReadable == POLLIN);

void EventWaiter::AddWakeDescriptor(int fd, short events) {
  if (fd < 0) {
    return;
  }
  const auto found = std::find_if(wake_fds_.begin(), wake_fds_.end(),
                                  [fd](const WakeDescriptor& wake) { return wake.fd == fd; });
  if (found != wake_fds_.end()) {
    found->events = events;
  } else {
    wake_fds_.push_back(WakeDescriptor{fd, events, 0});
  }
}

void EventWaiter::RemoveWakeDescriptor(int fd) {
  std::erase_if(wake_fds_, [fd](const WakeDescriptor& wake) { return wake.fd == fd; });
}

short EventWaiter::SeenOn(int fd) const {
  for (const WakeDescriptor& wake : wake_fds_) {
    if (wake.fd == fd) {
      return wake.seen;
    }
  }
  return 0;
}

void EventWaiter::WakeOnRoom(int fd, bool on) {
  room_fd_ = on ? fd : -1;
}

EventWaiter::Woken EventWaiter::Wait(int timeout_ms, int console_fd) {
  int timeout = std::max(timeout_ms, 0);
  if (polling_) {
    timeout = std::min(timeout, kPollIntervalMs);
  }
  std::vector<struct pollfd>& fds = polled_;
  fds.clear();
  if (console_fd >= 0) {
    fds.push_back({console_fd, POLLIN, 0});
  }
  const bool changes_watched = inotify_fd_ >= 0 && (!watched_.empty() || !names_watched_.empty() ||
                                                    !closes_watched_.empty());
  if (changes_watched) {
    fds.push_back({inotify_fd_, POLLIN, 0});
  }
  for (WakeDescriptor& wake : wake_fds_) {
    wake.seen = 0;
    fds.push_back({wake.fd, wake.events, 0});
  }
  if (room_fd_ >= 0) {
    fds.push_back({room_fd_, POLLOUT, 0});
  }
  // An interrupted wait just returns: callers re-check everything.
  Woken woken;
  const int ready = poll(fds.data(), fds.size(), timeout);
  woken.answered = ready >= 0;
  if (ready <= 0) {
    return woken;
  }
  std::size_t at = 0;
  if (console_fd >= 0) {
    woken.console = fds[at++].revents != 0;
  }
  if (changes_watched && fds[at++].revents != 0) {
    DrainChanges();
  }
  for (WakeDescriptor& wake : wake_fds_) {
    wake.seen = fds[at++].revents;
    woken.wake_descriptor = woken.wake_descriptor || wake.seen != 0;
  }
  if (room_fd_ >= 0) {
    woken.wake_descriptor = woken.wake_descriptor || fds[at].revents != 0;
  }
  return woken;
}

void EventWaiter::DrainChanges() {
  if (inotify_fd_ < 0) {
    return;
  }
  // One read takes every queued change unless the buffer came back too full
  // to tell: a change that comes later wakes the next wait anyway.
  alignas(struct inotify_event) char buffer[4096];
  constexpr ssize_t kRoomForOneMore = sizeof buffer - (sizeof(struct inotify_event) + NAME_MAX + 1);
  ssize_t got;
  do {
    got = read(inotify_fd_, buffer, sizeof buffer);
    NoteEvents(buffer, got);
  } while (got > kRoomForOneMore || (got < 0 && errno == EINTR));
}

// A lost queue may have held a close; a watch that ended sees no more, and
// its count changes at every call from then on.
void EventWaiter::NoteCloses(int wd, std::uint32_t mask) {
  if ((mask & IN_Q_OVERFLOW) != 0) {
    ++closes_seen_;
    return;
  }
  for (Watched& watched : closes_watched_) {
    if (watched.id == wd && (mask & (kCloseEvents | IN_IGNORED)) != 0) {
      ++closes_seen_;
      watched.id = (mask & IN_IGNORED) != 0 ? -1 : watched.id;
    }
  }
}

void EventWaiter::NoteEvents(const char* buffer, long length) {
  for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= length;) {
    struct inotify_event event;
    std::memcpy(&event, buffer + at, sizeof event);
    at += static_cast<ssize_t>(sizeof event + event.len);
    const int wd = event.wd;
    const bool bell = std::find(bell_ids_.begin(), bell_ids_.end(), wd) != bell_ids_.end();
    // A lost queue may have held a ring, a bell's removal or hidden names.
    // A watch that ended (IN_IGNORED) may have hidden names; a bell's
    // ended because the bell went (one no longer listened to is no longer
    // among the bells).
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      bell_rung_ = true;
      bell_gone_ = bell_gone_ || !bell_ids_.empty();
    }
    if (bell && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
      bell_gone_ = true;
    }
    NoteCloses(wd, event.mask);
    if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) {
      names_changed_ = names_changed_ || !names_watched_.empty();
      continue;
    }
    if (bell) {
      bell_rung_ = true;
    } else if ((event.mask & kNameEvents) != 0 &&
               std::any_of(names_watched_.begin(), names_watched_.end(),
                           [wd](const Watched& w) { return w.id == wd; })) {
      names_changed_ = true;
    }
  }
}

}  // namespace nb

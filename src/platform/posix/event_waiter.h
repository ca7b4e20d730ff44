// Idle waiting without spinning: poll() on the console's input, on an
// inotify descriptor watching the shared directories, and on any further
// descriptors that join (the caller's line), with a bounded timeout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pollfd;

namespace nb {

class EventWaiter {
 public:
  // How often a wait wakes when some watched directory cannot report its
  // changes (inotify unavailable, or a network file system where other
  // machines' writes are never reported).
  static constexpr int kPollIntervalMs = 100;

  EventWaiter();
  ~EventWaiter();
  EventWaiter(const EventWaiter&) = delete;
  EventWaiter& operator=(const EventWaiter&) = delete;

  // Reports changes in a host directory. False when inotify cannot see
  // them; waits are then capped at kPollIntervalMs.
  bool Watch(const std::string& host_directory);
  // The same for one file, which only its own changes report; Unwatch
  // ends that.
  bool WatchFile(const std::string& host_file) { return Watch(host_file); }
  // The same for a bell (bells.h), which only a ring reports: the change
  // of its times. Its removal or move is noted for TakeBellGone. When it
  // cannot be watched, `why_unseen` (if given) says why waits then poll.
  bool WatchBell(const std::string& host_file, const std::string& why_unseen = "");
  void Unwatch(const std::string& host_path);
  // Watches a directory for names that appear (a file made or moved in, or
  // the directory itself moved or removed), not for writes, so that a
  // cache of missing names can be trusted until TakeNamesChanged says
  // otherwise. False when inotify cannot see them; nothing then polls.
  bool WatchNames(const std::string& host_directory);
  // A count of the closes of a host file by writers (see
  // Platform::WriterClosesOf) that waits saw, from the first call for the
  // file on; it changes at every call where they cannot be seen.
  std::uint64_t ClosesOf(const std::string& host_file);
  // True once after a wait saw a bell ring (WatchBell), and always while
  // polling.
  bool TakeBellRung();
  // True once after a wait saw a bell watched removed or moved away (or
  // lost changes that may have said so); never while polling, where the
  // bells are not needed.
  bool TakeBellGone();
  // True once after a wait saw names appear in a directory WatchNames watches.
  bool TakeNamesChanged();
  // How changes are seen, and why, for the activity log.
  std::string Describe() const;
  // Describe, the first time and whenever it changed since (a watch that
  // could not be had turns the waits to polling); empty otherwise.
  std::string TakeNote();
  static constexpr short kReadable = 0x001;  // POLLIN, pinned in the .cc

  // Readiness of fd ends a wait too: input, or the poll events given (a
  // hang-up and an error end it whatever they are). Added again, the fd is
  // watched for the new events. Its owner removes it before closing it and
  // when it reaches its end (a hung-up descriptor stays ready).
  void AddWakeDescriptor(int fd, short events = kReadable);
  void RemoveWakeDescriptor(int fd);
  // What the last wait saw on a wake descriptor (poll's revents), 0 when
  // it saw nothing there or timed out.
  short SeenOn(int fd) const;
  // Room for output on fd ends a wait too, while `on` (a line whose far
  // side stopped reading, watched until it reads again).
  void WakeOnRoom(int fd, bool on);

  // Sleeps until console_fd (-1: none) or a wake descriptor is readable, a
  // watched directory changes, a signal arrives, or timeout_ms pass.
  // What was ready when the wait ended.
  struct Woken {
    // The wait ran its course: it timed out or saw a descriptor ready,
    // and was not cut short by a signal.
    bool answered = false;
    bool console = false;
    bool wake_descriptor = false;
  };
  Woken Wait(int timeout_ms, int console_fd);

  bool polling() const { return polling_; }

 private:
  // An inotify watch of the path for the events; -1 where inotify cannot
  // have one or, *remote set, where the path is on a network file system.
  int AddWatch(const std::string& host_path, std::uint32_t events, bool* remote);
  bool WatchFor(const std::string& host_path, std::uint32_t events,
                const std::string& why_unseen = "");
  void DrainChanges();
  void NoteEvents(const char* buffer, long length);
  void NoteCloses(int wd, std::uint32_t mask);

  int inotify_fd_ = -1;
  bool polling_ = false;
  struct Watched {
    std::string path;
    int id;  // -1 for one that is polled
  };
  std::vector<Watched> watched_;
  std::vector<Watched> names_watched_;
  bool names_changed_ = false;
  std::vector<int> bell_ids_;
  // Files whose writers' closes are counted, and the count.
  std::vector<Watched> closes_watched_;
  std::uint64_t closes_seen_ = 0;
  bool bell_rung_ = false;
  bool bell_gone_ = false;
  std::string polling_reason_;
  std::string noted_;  // what TakeNote gave last
  struct WakeDescriptor {
    int fd;
    short events;
    short seen;  // what the last wait saw
  };
  std::vector<WakeDescriptor> wake_fds_;
  int room_fd_ = -1;
  // The descriptors of the last wait: kept, so that a wait allocates nothing.
  std::vector<struct pollfd> polled_;
};

// True for file systems whose changes by other machines inotify misses.
bool IsNetworkFileSystem(long file_system_type);

}  // namespace nb

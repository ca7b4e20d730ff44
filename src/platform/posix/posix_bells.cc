#include "platform/posix/posix_bells.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/event_waiter.h"

namespace nb {

std::unique_ptr<PosixBells> PosixBells::Open(const std::string& host_directory, EventWaiter* waiter,
                                             std::string* why, bool* made) {
  // Looked at first: after the first start of a tree it is there, and a
  // directory made here needs no look.
  struct stat info;
  bool there = stat(host_directory.c_str(), &info) == 0;
  bool made_here = false;
  if (!there) {
    if (mkdir(host_directory.c_str(), 0775) == 0) {
      made_here = true;
    } else if (errno != EEXIST) {
      *why = "cannot make " + host_directory + ": " + std::strerror(errno);
      return nullptr;
    } else {
      there = stat(host_directory.c_str(), &info) == 0;  // another node's, just made
    }
  }
  if (!made_here && (!there || !S_ISDIR(info.st_mode))) {
    *why = host_directory + " is not a directory";
    return nullptr;
  }
  if (made != nullptr) {
    *made = made_here;
  }
  std::string directory = host_directory;
  if (directory.back() != '/') {
    directory.push_back('/');
  }
  return std::unique_ptr<PosixBells>(new PosixBells(std::move(directory), waiter));
}

void PosixBells::Listen(const std::string& bell, bool listen) {
  if (waiter_ == nullptr) {
    return;
  }
  const std::string path = PathOf(bell);
  if (!listen) {
    waiter_->Unwatch(path);
    return;
  }
  int fd = Make(path);
  // A clean-up may have taken the whole directory.
  if (fd < 0 && errno == ENOENT && mkdir(directory_.c_str(), 0775) == 0) {
    fd = Make(path);
  }
  std::string why_unseen;
  if (fd >= 0) {
    close(fd);
  } else {
    // A read-only directory, most often: nothing rings a bell that is not
    // there, so the waits poll, and the activity log hears why.
    why_unseen = "the bell " + path + " cannot be made (" + std::strerror(errno) + ")";
  }
  waiter_->WatchBell(path, why_unseen);
}

int PosixBells::Make(const std::string& path) const {
  // Non-blocking and not through a link: whatever stands at the name, the
  // open neither waits on a FIFO nor makes a file elsewhere.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664);
}

void PosixBells::Ring(const std::string& bell) {
  // A missing bell (ENOENT) has no listener; any other failure only costs
  // the listeners a wait until their next tick.
  (void)utimensat(AT_FDCWD, PathOf(bell).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

bool PosixBells::TakeRung() {
  return waiter_ == nullptr || waiter_->TakeBellRung();
}

bool PosixBells::TakeGone() {
  return waiter_ != nullptr && waiter_->TakeBellGone();
}

void PosixBells::Remove(const std::string& bell) {
  (void)unlink(PathOf(bell).c_str());
}

}  // namespace nb

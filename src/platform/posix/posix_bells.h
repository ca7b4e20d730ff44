// Bells as empty files under a host directory: a ring changes a bell's
// times (one system call, no data written), which inotify reports to
// the watches on that file alone.
#pragma once

#include <memory>
#include <string>

#include "platform/bells.h"

namespace nb {

class EventWaiter;

class PosixBells : public Bells {
 public:
  // The directory is made (rwxrwxr-x less the umask) when missing, and
  // *made (when given) says so. Null, with the reason, when it cannot be,
  // or a file stands in its place. Without a waiter the bells can only be
  // rung (natterby-sysop).
  static std::unique_ptr<PosixBells> Open(const std::string& host_directory, EventWaiter* waiter,
                                          std::string* why, bool* made = nullptr);

  void Listen(const std::string& bell, bool listen) override;
  void Ring(const std::string& bell) override;
  void Remove(const std::string& bell) override;
  bool TakeRung() override;
  bool TakeGone() override;

 private:
  PosixBells(std::string host_directory, EventWaiter* waiter)
      : directory_(std::move(host_directory)), waiter_(waiter) {}
  std::string PathOf(const std::string& bell) const { return directory_ + bell; }
  int Make(const std::string& path) const;

  std::string directory_;  // with its trailing slash
  EventWaiter* waiter_;
};

}  // namespace nb

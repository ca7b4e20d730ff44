// The node's local console offered to spies: a Unix socket (one a node,
// mode 0660, in the sysop's group) that natterby-sysop spy connects to. A
// spy gets the screen as frames (spy_frame.h) whenever it changed and
// sends the sysop's keys, which act as the local keyboard. Only the root
// user, the door's own user and members of the group are let in; a spy
// that goes away changes nothing for the node. While nobody is attached
// the socket costs nothing but its place in the event wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace nb {

class EventWaiter;

class ConsoleSpies {
 public:
  // At most this many spies at once; more are turned away.
  static constexpr int kMostSpies = 8;

  // Listens at host_path, replacing a socket a dead door left there but
  // nothing else, for the group (NBSPYGROUP: a name or number; empty for
  // the door's own group). The waiter is woken by connections and keys.
  // Null, with the reason, when it cannot.
  static std::unique_ptr<ConsoleSpies> Listen(const std::string& host_path,
                                              const std::string& group, EventWaiter& waiter,
                                              std::string* why);
  ~ConsoleSpies();
  ConsoleSpies(const ConsoleSpies&) = delete;
  ConsoleSpies& operator=(const ConsoleSpies&) = delete;

  // Takes new spies and the keys the attached ones sent, without blocking.
  void Service();
  // Only the keys, for a look at the keyboard between waits.
  void ReadKeys();
  // Sends each spy the screen when it changed since that spy last got it.
  void Publish(const Screen& screen);
  bool KeyWaiting() const { return !keys_.empty(); }
  // The next key byte from a spy; 0 when none.
  std::uint8_t ReadKey();
  std::size_t attached() const { return spies_.size(); }
  const std::string& path() const { return path_; }
  // What happened that the activity log should hear of, once each.
  std::vector<std::string> TakeNotes();

 private:
  struct Spy {
    int fd;
    std::uint64_t sent_version;  // 0: nothing sent yet
    int sent_bells;
  };
  ConsoleSpies(int listen_fd, std::string path, gid_t group, EventWaiter& waiter);
  bool Admits(int fd, std::string* who) const;
  void Accept();
  void ReadKeysOf(Spy& spy, bool* gone);
  void Drop(std::size_t index);

  int listen_fd_;
  std::string path_;
  gid_t group_;
  EventWaiter& waiter_;
  std::vector<Spy> spies_;
  std::deque<std::uint8_t> keys_;
  std::vector<std::string> notes_;
};

}  // namespace nb

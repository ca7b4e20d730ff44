// The node's local console offered to spies: a Unix socket (one a node,
// mode 0660, in the sysop's group) that natterby-sysop spy connects to. A
// spy gets the screen as frames (spy_frame.h) whenever it changed and
// sends the sysop's keys, which act as the local keyboard. Only the root
// user, the door's own user and members of the group are let in, as the
// credentials they connected with say (not what the process is later); a spy
// that goes away changes nothing for the node. While nobody is attached
// the socket costs nothing but its place in the event wait.
//
// A spy's keys are taken no faster than a keyboard types, as a caller's
// line is paced: keys come before the other nodes' messages in the
// session's wait, and a spy that sends without pause would keep the node
// from ever reading them. What it sends beyond that waits in the socket.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/spy_frame.h"
#include "platform/line/input_pacer.h"
#include "platform/screen.h"

namespace nb {

class EventWaiter;

class ConsoleSpies {
 public:
  // At most this many spies at once; more are turned away.
  static constexpr int kMostSpies = 8;
  // A spy's keys a second: a PC keyboard's fastest repeat of a held key.
  static constexpr std::uint32_t kKeysPerSecond = 30;

  // Listens at host_path, replacing a socket a dead door left there but
  // nothing else, for the group (NBSPYGROUP: a name or number; empty for
  // the door's own group). The waiter is woken by connections and keys.
  // Null, with the reason, when it cannot. The keys' pace is measured by
  // `now_ms`, a steady clock's milliseconds.
  static std::unique_ptr<ConsoleSpies> Listen(const std::string& host_path,
                                              const std::string& group, EventWaiter& waiter,
                                              std::string* why,
                                              std::function<std::int64_t()> now_ms);
  ~ConsoleSpies();
  ConsoleSpies(const ConsoleSpies&) = delete;
  ConsoleSpies& operator=(const ConsoleSpies&) = delete;

  // Takes new spies and the keys the attached ones sent, without blocking.
  void Service();
  // Only the keys, for a look at the keyboard between waits: of the spies
  // not read to their end since the last Service (a spy's new keys end the
  // wait, whose Service reads them).
  void ReadKeys();
  // Before the event wait: a spy that has sent more than its pace lets in
  // is not watched meanwhile (its waiting keys would end every wait at
  // once). Returns the milliseconds until one may be read again, or -1.
  int PrepareWait();
  // Sends each spy the screen when it changed since that spy last got it:
  // what changed to a spy that reads change packets, else the whole frame.
  void Publish(const Screen& screen);
  bool KeyWaiting() const { return !keys_.empty(); }
  // The next key byte from a spy; 0 when none.
  std::uint8_t ReadKey();
  // The next key byte, left in place; 0 when none.
  std::uint8_t PeekKey() const { return keys_.empty() ? 0 : keys_.front(); }
  std::size_t attached() const { return spies_.size(); }
  const std::string& path() const { return path_; }
  // What happened that the activity log should hear of, once each.
  std::vector<std::string> TakeNotes();

 private:
  struct Spy {
    int fd = -1;
    std::uint64_t sent_version = 0;  // 0: nothing sent yet
    int sent_bells = -1;
    InputPacer pacer;
    bool watched = true;  // its socket ends the event wait
    bool takes_changes = false;
    bool drained = false;  // read to its end: nothing to read before the next wait
    // What it got last, at sent_version; kept apart so that moving a spy in
    // the list moves a pointer.
    std::unique_ptr<SpyHeld> held = std::make_unique<SpyHeld>();
  };
  ConsoleSpies(int listen_fd, std::string path, gid_t group, EventWaiter& waiter,
               std::function<std::int64_t()> now_ms);
  bool Admits(int fd, std::string* who) const;
  void Accept();
  void DropHungUp();
  void ReadKeysOf(Spy& spy, std::int64_t now, bool* gone);
  void ReadKeysOfAll(bool drained_too);
  void Watch(Spy& spy, bool watched);
  // Sends one spy what it lacks of the screen: the whole frame when
  // `whole`, else changes. False when it has gone.
  bool SendTo(Spy& spy, const Screen& screen, bool whole);
  void Drop(std::size_t index);

  int listen_fd_;
  std::string path_;
  gid_t group_;
  EventWaiter& waiter_;
  std::function<std::int64_t()> now_ms_;
  std::vector<Spy> spies_;
  std::deque<std::uint8_t> keys_;
  // The packets of one Publish, written in place: the whole frame once for
  // every spy that gets it, each spy's changes in turn.
  SpyFrame whole_;
  bool whole_encoded_ = false;
  SpyFrame changes_;
  std::vector<std::string> notes_;
};

}  // namespace nb

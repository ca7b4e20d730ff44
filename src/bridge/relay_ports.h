// The two sides the relay stands between, as it sees them: the IRC side
// (the client session on its link, whose events the relay is handed) and
// the tree side (the bridge's reader and poster of the message ring, and the bridge
// file that lists remote people). The program joins them to the real
// session and tree; the tests to fakes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "irc/session.h"

namespace nb::bridge {

// One line the relay sends. `text` is the chat's own text (CP437, no
// colour codes), which the session converts to UTF-8.
struct OutLine {
  enum class Kind { kSay, kAct, kNotice };
  Kind kind = Kind::kSay;
  std::string target;  // a channel or a nick
  std::string text;
  friend bool operator==(const OutLine&, const OutLine&) = default;
};

class IrcSide {
 public:
  virtual ~IrcSide() = default;
  // True while registered with nothing held for sending: the relay keeps
  // its lines itself until then, so that a link that drops takes at most
  // the one line handed last with it (TakeUnsent).
  virtual bool ReadyToSend() const = 0;
  virtual void Send(const OutLine& line) = 0;
  // The line handed last if it was still held when the link dropped; the
  // side forgets it.
  virtual std::optional<OutLine> TakeUnsent() = 0;
  // This client's nick as the server knows it now.
  virtual std::string OwnNick() const = 0;
  // The others in a joined channel, and one person by nick, as the session
  // knows them (realnames tell other bridges).
  virtual std::vector<irc::Member> Members(const std::string& channel) const = 0;
  virtual std::optional<irc::Member> MemberOf(const std::string& nick) const = 0;
};

// A message of a bridged channel that a local caller posted, read from the
// ring by the bridge's own read pointer (its own posts left out).
struct LocalEvent {
  enum class Kind { kSay, kAction, kArrival, kDeparture, kWhisper };
  Kind kind;
  int channel = 0;        // the local channel (kSay, kAction, kArrival, kDeparture)
  std::string from = {};  // the caller's handle
  std::string to = {};    // kWhisper: the remote display name
  std::string text = {};  // kSay: the line; kAction: the onlookers' sentence
};

enum class PersonKind { kIrcUser, kBehindBridge };

// A remote person in one bridged channel, as the tree lists them.
struct RelayedPerson {
  std::string displayName;  // "Ann of Harbour", at most the ring's name field
  std::string reach;        // the nick a whisper goes to: theirs, or their bridge's
  PersonKind kind = PersonKind::kIrcUser;
  friend bool operator==(const RelayedPerson&, const RelayedPerson&) = default;
};

class TreeSide {
 public:
  virtual ~TreeSide() = default;
  // Local callers' messages of bridged channels since the last call.
  virtual std::vector<LocalEvent> TakeLocal() = 0;
  // Posts into a bridged channel from a remote display name; texts are
  // clean chat text. A long line is wrapped as a typed line is.
  virtual void PostSay(int channel, const std::string& from, std::string_view text) = 0;
  // `action` is what follows the name: "waves" reads "Ann of Harbour waves".
  virtual void PostAction(int channel, const std::string& from, std::string_view action) = 0;
  virtual void PostArrival(int channel, const std::string& who, bool arrived) = 0;
  // A whisper to a local caller in a bridged channel; false when no such
  // caller is there.
  virtual bool PostWhisper(const std::string& to_handle, const std::string& from,
                           std::string_view text) = 0;
  // The bridge's own notice in a channel (the link going and coming back),
  // said by `from`, a name no caller holds.
  virtual void PostNotice(int channel, const std::string& from, std::string_view text) = 0;
  // True when a caller holds the name (user file or a node), so that a
  // remote person must not show under it.
  virtual bool IsLocalName(const std::string& name) = 0;
  // The local callers in a bridged channel, for the other bridges.
  virtual std::vector<std::string> LocalHandles(int channel) = 0;
  // The remote people of a bridged channel, all at once, and whether its
  // link is up, for the lists of the doors.
  virtual void SetPeople(int channel, const std::vector<RelayedPerson>& people) = 0;
  virtual void SetLinkUp(int channel, bool up) = 0;
};

}  // namespace nb::bridge

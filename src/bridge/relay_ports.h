// The two sides the relay stands between, as it sees them: the IRC side
// (the client session on its link, behind the output pacer) and the tree
// side (the bridge's reader and poster of the message ring, and the bridge
// file that lists remote people). The program joins them to the real
// session and tree; the tests to fakes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nb::bridge {

// One thing the IRC session reports, texts still as IRC sent them (UTF-8
// or not, with mIRC codes and CTCP quoting).
struct IrcEvent {
  enum class Kind {
    kLinkUp,          // registered on a server
    kLinkDown,        // the link dropped or was refused
    kJoined,          // this client joined `channel`
    kNames,           // `names`: the members of `channel` (this client left out or not)
    kMemberJoined,    // `nick` joined `channel`
    kMemberLeft,      // `nick` left `channel` (part, kick); empty channel: quit
    kMemberRenamed,   // `nick` is now `text`
    kRealname,        // `nick`'s realname is `text` (WHO)
    kChannelMessage,  // PRIVMSG `nick` -> `channel`: `text`
    kChannelNotice,   // NOTICE `nick` -> `channel`: `text`
    kPrivateMessage,  // PRIVMSG `nick` -> this client: `text`
  };
  Kind kind;
  std::string channel = {};
  std::string nick = {};
  std::string text = {};
  std::vector<std::string> names = {};
};

// One PRIVMSG or NOTICE the relay sends. `text` is the chat's own text
// (CP437, no colour codes), which the side converts to UTF-8; with `ctcp`
// ("ACTION") it goes as that request's text.
struct OutLine {
  bool notice = false;
  std::string target;  // a channel or a nick
  std::string text;
  std::string ctcp = {};
  friend bool operator==(const OutLine&, const OutLine&) = default;
};

// Lines go out paced and in order.
class IrcSide {
 public:
  virtual ~IrcSide() = default;
  virtual void Send(const OutLine& line) = 0;
  // This client's nick as the server knows it now.
  virtual std::string OwnNick() const = 0;
  // Lines handed over while the link was up that never reached the server
  // (still in the pacer when the link dropped), oldest first; the side
  // forgets them.
  virtual std::vector<OutLine> TakeUnsent() = 0;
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
  // The bridge's own notice in a channel (the link going and coming back).
  virtual void PostNotice(int channel, std::string_view text) = 0;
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

// The bridge's reader of the tree's ring: with a read pointer of its own
// (the ring's MessageFile, which the bridge opens and never ListenFor()s,
// so that every message concerns it), it yields what the local callers of
// the bridged channels say and do that goes out to IRC:
//   MsgSay, MsgSayWrapped                -> kLine, kWrappedLine
//   MsgActAll, MsgActOthers               -> kAction (the onlookers' sentence)
//   MsgArrive, MsgJoin                    -> kArrival
//   MsgDepart, MsgLeave, MsgDropped, MsgTimeUp -> kDeparture
//   MsgWhisper to a remote display name   -> kWhisper
// and nothing else. It skips what the bridge posted itself (TreePoster)
// and anything from a remote person's name, so that no line goes back to
// where it came from. Names and texts come cleaned, without colour codes.
//
// The bridge listens to no bell (it would need every channel's and every
// remote name's): its wait sees new messages by watching the ring file
// itself (Platform::WatchFile with MessageFile::path()), and Next() reads
// the header whenever it is called.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message_format.h"

namespace nb {

class MessageFile;
class TreePoster;

struct TreeEvent {
  enum class Kind { kLine, kWrappedLine, kAction, kArrival, kDeparture, kWhisper };
  Kind kind = Kind::kLine;
  std::uint16_t type = 0;  // the ring's type, for the notice's wording
  std::uint16_t channel = 0;
  std::string from;  // the local handle
  std::string to;    // kWhisper: the remote display name, as the bridge lists it
  std::string text;  // empty for arrivals and departures
};

class TreeReader {
 public:
  // Reads from where the ring's read pointer stands (the end of the ring
  // when it was opened). Both must outlive the reader.
  TreeReader(MessageFile& ring, TreePoster& own);

  // The channels whose messages go out.
  void Relay(std::uint16_t channel, bool relayed = true);
  // The display names of the remote people the bridge lists now: whispers
  // to them go out, and what comes from them never does. Compared
  // ignoring the letter case of a..z.
  void SetRemoteNames(const std::vector<std::string>& names);

  // The next message that goes out, reading on through the ones that do
  // not; nullopt once the ring holds nothing unread. Reads the ring's
  // header each time it is called with nothing unread known.
  std::optional<TreeEvent> Next();

 private:
  std::optional<TreeEvent> EventOf(const MessageRecord& message) const;
  bool IsRemote(std::string_view name) const;

  MessageFile& ring_;
  TreePoster& own_;
  std::set<std::uint16_t> channels_;
  std::set<std::string> remote_;  // upper-cased
};

}  // namespace nb

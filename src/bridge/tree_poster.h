// The bridge's posts into the tree's ring: what remote people say and do,
// as messages an older door draws too. A remote line is a said line
// (MsgSay) from the display name, wrapped as a typed line wraps (the parts
// before the last are MsgSayWrapped); an action is MsgActAll with the
// onlookers' sentence; an arrival or departure in the IRC channel is
// MsgJoin or MsgLeave, whose receivers only show a notice; a whisper to a
// local handle is MsgWhisper in the handle's channel. No other type is
// ever posted, so nothing from outside can kill, evacuate, broadcast,
// page or eject.
//
// Posts go through MessageFile's appending (the append lock, held
// messages, the bells). The poster remembers what it appended, so that
// the bridge's reader of the ring skips its own posts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "shared/message_format.h"

namespace nb {

class MessageFile;

class TreePoster {
 public:
  // The ring must be open for as long as the poster posts.
  explicit TreePoster(MessageFile& ring) : ring_(ring) {}

  // `from` is a display name (tree_names.h); it and every text are cleaned
  // and cut to the ring's fields here again. A text that cleans to
  // nothing posts nothing.
  void Say(std::uint16_t channel, std::string_view from, std::string_view text);
  // `action` is what follows the name: "waves" reads "Ann of Harbour waves".
  void Act(std::uint16_t channel, std::string_view from, std::string_view action);
  void Arrive(std::uint16_t channel, std::string_view from);
  void Leave(std::uint16_t channel, std::string_view from);
  // To the local handle `to`, in `channel`: the channel the handle's node
  // is in, since a whisper is shown only there. Wrapped as Say is.
  void Whisper(std::uint16_t channel, std::string_view from, std::string_view to,
               std::string_view text);

  // Whether a message read from the ring is one this poster appended; each
  // is answered once, in ring order, and those passed over meanwhile (the
  // ring wrapped before they were read) are forgotten.
  bool TakeOwn(const MessageRecord& message);

 private:
  void Post(std::uint16_t type, std::uint16_t channel, std::string_view from, std::string_view to,
            std::string_view text);

  MessageFile& ring_;
  std::deque<MessageRecord> posted_;
};

}  // namespace nb

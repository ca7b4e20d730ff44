// The message ring NTRBMSGS.DTA: every node appends its messages to the one
// ring and reads all of it with a read pointer of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bells.h"
#include "platform/platform.h"
#include "shared/message_format.h"

namespace nb {

class LocalWriter;
class Logs;
class ShutdownChain;
struct Settings;

// Slot arithmetic of a ring of `records` records (slots 1..records-1).
struct MessageRing {
  std::int32_t records;

  // s + 1, or 1 when that is past the last slot.
  std::int32_t Successor(std::int32_t slot) const;
  // The slot written last before next_slot.
  std::int32_t Predecessor(std::int32_t next_slot) const;
  // False when last_read is the slot before next_slot.
  bool Waiting(std::int32_t next_slot, std::int32_t last_read) const;
  // A nextSlot read from the file, brought into 1..records-1: a damaged
  // value must not send a write past the ring.
  std::int32_t ValidSlot(std::int32_t next_slot) const;
};

// Writes the message into the slot the header's nextSlot names and
// advances nextSlot. The caller holds the append lock (kAppendLockOffset)
// from before this to after it. Returns the first failed file operation's
// code, or 0.
int AppendToRing(RandomFile& file, const MessageRing& ring, const MessageRecord& message);

// Whether a slot of the ring holds a message of that type, sender and text.
// Read under the append lock, no append comes between this look and the
// next one. Returns the first failed read's code, or 0.
int RingHolds(RandomFile& file, const MessageRing& ring, const MessageRecord& like, bool* found);

class MessageFile {
 public:
  MessageFile(Platform& platform, LocalWriter& local, Logs& logs, const Settings& settings);

  // The ring's size must fit the 16-bit count the settings record holds;
  // a larger MSGREC would fill the disk. False (with a message on the
  // local screen and in the error log) when it does not.
  bool CheckSettings();

  // Start-up: registers the shutdown handler (which closes the file),
  // opens or creates the ring (wrong size: five reports through the error
  // log, then stop 255), starts reading at the ring's current end, and
  // opens the bells (message_bells.h); where there can be none, the
  // platform watches the ring itself.
  void Open(ShutdownChain& chain);

  // Listens to the bells of the messages this node reads: its channel's,
  // its own node channel's, its user name's and everybody's. Cheap when
  // nothing changed, so the wait calls it each time before it looks at the
  // ring.
  void ListenFor(std::uint16_t channel, int own_node, std::string_view user_name);
  // Has the next MessageWaiting read the header even though no bell rang
  // (the periodic tick: a writer that rings no bell is heard there).
  void LookAgain() { look_due_ = true; }
  // The periodic tick: bells listened to that were removed since (a
  // clean-up of the directory) are made and listened to anew.
  void ListenAgainToGoneBells();

  // While a node that rings no bells is on (an older program), every
  // change of the ring wakes this node too, as where there are no bells,
  // so that its messages come at once; with false, the bells alone again.
  void WatchRingToo(bool watch);
  bool watches_ring_too() const { return ring_watched_; }
  // Called, while the ring is not watched, when a message hints that a
  // node that rings no bells may be on: a node's arrival (in the main
  // channel or a room), or a message for this node that the header, read
  // without a ring (at the tick), shows.
  void SetBellLessHint(std::function<void()> hint) { bell_less_hint_ = std::move(hint); }
  // The user name whose bell this node listens to; at the end its bell
  // goes unless KeepNameBell(true) (another node answers to the name).
  const std::string& listening_name() const { return listening_name_; }
  void KeepNameBell(bool keep) { keep_name_bell_ = keep; }

  // Writes the message into the slot nextSlot names and advances nextSlot,
  // holding the append lock from reading the header to writing it back.
  // Nothing while the file is not open. No node waits for another: while
  // another process holds the lock (a node stopped in its append), the
  // message is held here behind any held before it, and PostHeld sends
  // them in order once the lock is free.
  void AppendMessage(const MessageRecord& message);
  // Appends the held messages when the lock is free; true when none is
  // held afterwards.
  bool PostHeld();
  // A message that must reach the ring once whichever of several nodes
  // posts it (a ghost's lost connection). Under the append lock: nothing
  // when still_due says it is no longer wanted or the ring holds one of
  // the same type, sender and text; else it is appended. While the lock
  // stays busy nothing is posted or held (kBusy): the caller tries again,
  // so that no such message waits in memory for a node that may die.
  enum class Once { kPosted, kThere, kNotDue, kBusy };
  Once PostOnce(const MessageRecord& message, const std::function<bool()>& still_due);
  bool holds_messages() const { return !held_.empty(); }
  // How long the oldest held message has waited, in clock ticks.
  std::uint32_t HeldTicks();
  // Builds a message (names cut to 25, text to 193 characters) and
  // appends it.
  void PostMessage(std::uint16_t type, std::string_view from, std::string_view to,
                   std::uint16_t channel, std::uint16_t gender, std::string_view text);
  // True when the ring holds a message this node has not read and that
  // concerns it (message_bells.h); false while the file is not open. The
  // ones that concern it not are passed over as read, so that they cost no
  // pause. The header is read only when the messages seen in it last are
  // all read and a bell has rung since (or LookAgain).
  bool MessageWaiting();
  // Reads the next unread message into buffer(). Nothing waiting, file not
  // open, or ten failed reads of the slot ("Ghost Message Timeout." to the
  // error log; the slot is tried again next time): a zero record.
  void ReadNextMessage();
  // The last messages of the ring that `wanted` takes, at most `limit` of
  // them, oldest first: one pass backwards from the newest slot to the
  // oldest the ring still holds. A slot a writer overwrites during the pass
  // is left out. Those this node has not read yet are noted, so that when
  // they come TakeShownAhead tells them apart.
  std::vector<MessageRecord> RecentMessages(
      std::size_t limit, const std::function<bool(const MessageRecord&)>& wanted);
  // Whether the message ReadNextMessage gave last was one RecentMessages
  // returned ahead of its time; each is told once.
  bool TakeShownAhead();
  // Treats everything written so far as read ("Msg Pointers Reset.").
  void ResetMessagePointer();

  // The message last read; some senders fill it and append it.
  MessageRecord& buffer() { return buffer_; }
  std::int32_t last_read() const { return last_read_; }
  bool is_open() const { return file_ != nullptr; }
  // Whether this node rings the bells of what it posts and listens to its
  // own (from Open to Close); without them the ring itself is watched.
  bool rings_bells() const { return bells_ != nullptr; }
  const std::string& path() const { return path_; }
  // The directory of the message, node and stream files. Open has the
  // platform watch the ring itself.
  const std::string& directory() const { return directory_; }

  // Held messages get a few seconds more to go out before the file
  // closes; what still cannot is logged as lost.
  void Close();

 private:
  MessageHeader ReadHeader();
  bool ReadSlot(std::int32_t slot, MessageRecord* message);
  void OpenBells();
  bool PassUnconcerned();
  void NoteRead(const MessageRecord& message);
  void HintBellLess();
  void RingBellsOf(const std::vector<MessageRecord>& posted);
  void StopListening();

  Platform& platform_;
  LocalWriter& local_;
  Logs& logs_;
  MessageRing ring_;
  std::string directory_;
  std::string path_;
  std::unique_ptr<RandomFile> file_;
  std::int32_t last_read_ = 0;
  MessageRecord buffer_;
  std::deque<MessageRecord> held_;
  std::uint32_t held_since_tick_ = 0;
  // The nextSlot read last: the slots before it are complete and need no
  // further header read.
  std::int32_t known_next_ = 1;
  bool look_due_ = true;
  // The next slot, read ahead to see whether it concerns this node.
  MessageRecord peeked_;
  std::int32_t peeked_slot_ = 0;
  // Slots after last_read_ whose messages RecentMessages returned.
  std::vector<std::int32_t> shown_ahead_;
  std::string bell_directory_;
  std::unique_ptr<Bells> bells_;
  std::vector<std::string> listening_;
  std::uint16_t listening_channel_ = 0;
  int listening_node_ = -1;
  std::string listening_name_;
  bool keep_name_bell_ = false;
  bool ring_watched_ = false;
  std::function<void()> bell_less_hint_;
};

}  // namespace nb

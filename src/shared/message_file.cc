#include "shared/message_file.h"

#include <algorithm>
#include <utility>

#include "config/settings.h"
#include "log/local_writer.h"
#include "log/logs.h"
#include "log/shutdown_chain.h"
#include "log/stop.h"
#include "shared/message_bells.h"
#include "shared/range_lock.h"
#include "shared/shared_file.h"
#include "util/calendar.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr int kSlotReadAttempts = 10;
// Another node's append takes microseconds: a busy lock is tried again for
// a moment before a message is held.
constexpr int kBusyAttempts = 20;
constexpr int kBusyPauseMs = 1;
// At the end, held messages are tried this often, this far apart.
constexpr int kClosingAttempts = 100;
constexpr int kClosingPauseMs = 50;
// The settings record holds the ring size as a signed 16-bit number.
constexpr std::int32_t kMostMessageRecords = 32767;

std::uint64_t RecordOffset(std::int32_t record) {
  return static_cast<std::uint64_t>(record) * kMessageRecordSize;
}

}  // namespace

std::int32_t MessageRing::Successor(std::int32_t slot) const {
  return slot + 1 >= records ? 1 : slot + 1;
}

std::int32_t MessageRing::Predecessor(std::int32_t next_slot) const {
  return next_slot - 1 <= 0 ? records - 1 : next_slot - 1;
}

bool MessageRing::Waiting(std::int32_t next_slot, std::int32_t last_read) const {
  if (next_slot - 1 == last_read) {
    return false;
  }
  return !(next_slot == 1 && last_read == records - 1);
}

std::int32_t MessageRing::ValidSlot(std::int32_t next_slot) const {
  return next_slot >= 1 && next_slot < records ? next_slot : 1;
}

MessageFile::MessageFile(Platform& platform, LocalWriter& local, Logs& logs,
                         const Settings& settings)
    : platform_(platform),
      local_(local),
      logs_(logs),
      ring_{settings.msgRecords},
      directory_(settings.msgPath.empty() ? std::string(".") : settings.msgPath),
      path_(WithBackslash(settings.msgPath) + "NTRBMSGS.DTA"),
      bell_directory_(WithBackslash(settings.msgPath) + std::string(kBellDirectory)) {}

bool MessageFile::CheckSettings() {
  if (ring_.records <= kMostMessageRecords) {
    return true;
  }
  const std::string text = "MSGREC " + NumberText(ring_.records) + " is too large for " + path_ +
                           ": the ring holds at most " + NumberText(kMostMessageRecords) +
                           " records.";
  local_.WriteReport(text);
  logs_.LogError(text);
  return false;
}

void MessageFile::Open(ShutdownChain& chain) {
  if (!CheckSettings()) {
    StopNormally();
  }
  chain.Register(ShutdownHandler{
      .unit = "message file",
      .style = ReportStyle::kCallerAndLogs,
      .before_report = nullptr,
      .after_report = [this] { Close(); },
  });
  file_.reset();
  last_read_ = 0;
  buffer_ = MessageRecord{};
  bool created = false;
  file_ = OpenFixedSizeFile(
      platform_, local_, logs_,
      FixedSizeFile{
          .path = path_,
          .size = RecordOffset(ring_.records),
          .corrupt_text = "Corrupted Message File Detected...Attempt #",
          .log = CorruptionLog::kError,
          .fill =
              [&](RandomFile& file) {
                const std::string zeros(kMessageRecordSize, '\0');
                WriteRepeated(file, 0, zeros, static_cast<std::uint64_t>(ring_.records));
                const MessageBytes header = EncodeMessageHeader(MessageHeader{});
                CheckIo(file.WriteAt(0, header.data(), header.size()));
              },
      },
      &created);
  known_next_ = 1;
  if (!created) {
    known_next_ = ReadHeader().nextSlot;
    last_read_ = ring_.Predecessor(known_next_);
    MessageBytes bytes;
    CheckIo(file_->ReadAt(RecordOffset(last_read_), bytes.data(), bytes.size()));
    buffer_ = DecodeMessageRecord(bytes);
  }
  OpenBells();
  if (const std::string note = platform_.WaitNote(); !note.empty()) {
    logs_.LogActivity(note);
  }
}

// A message wakes only the nodes it concerns, through their bells.
// Node-file writes wake nobody; the stream file is watched only by the
// nodes that read it.
void MessageFile::OpenBells() {
  std::string why;
  bells_ = platform_.OpenBells(bell_directory_, &why);
  look_due_ = true;
  if (bells_ == nullptr) {
    // Every change of the ring then wakes every node.
    logs_.LogActivity("No bells (" + why + "): every message wakes every node.");
    platform_.WatchFile(path_, true);
  }
}

void MessageFile::ListenFor(std::uint16_t channel, int own_node, std::string_view user_name) {
  if (channel == listening_channel_ && own_node == listening_node_ &&
      user_name == listening_name_) {
    return;
  }
  listening_channel_ = channel;
  listening_node_ = own_node;
  listening_name_ = user_name;
  // A message passed over before the change may concern the node now; it
  // is gone, as one dropped by the receivers' tables would be.
  look_due_ = true;
  if (bells_ == nullptr) {
    return;
  }
  std::vector<std::string> wanted = {std::string(kEverybodysBell), ChannelBell(channel)};
  if (own_node != channel) {
    wanted.push_back(ChannelBell(static_cast<std::uint16_t>(own_node)));
  }
  if (std::string bell = NameBell(user_name); !bell.empty()) {
    wanted.push_back(std::move(bell));
  }
  for (const std::string& bell : listening_) {
    if (std::find(wanted.begin(), wanted.end(), bell) == wanted.end()) {
      bells_->Listen(bell, false);
    }
  }
  for (const std::string& bell : wanted) {
    if (std::find(listening_.begin(), listening_.end(), bell) == listening_.end()) {
      bells_->Listen(bell, true);
    }
  }
  listening_ = std::move(wanted);
}

void MessageFile::ListenAgainToGoneBells() {
  if (bells_ == nullptr || !bells_->TakeGone()) {
    return;
  }
  // Which of them went is not told: each is made again where missing.
  for (const std::string& bell : listening_) {
    bells_->Listen(bell, false);
    bells_->Listen(bell, true);
  }
  logs_.LogActivity("Bells were removed from " + bell_directory_ + ": made again.");
}

void MessageFile::WatchRingToo(bool watch) {
  if (bells_ == nullptr || watch == ring_watched_) {
    return;
  }
  ring_watched_ = watch;
  platform_.WatchFile(path_, watch);
  look_due_ = watch;
  logs_.LogActivity(watch ? "A node without bells is on: every message wakes this node too."
                          : "No node without bells is on: the bells alone wake this node.");
}

void MessageFile::StopListening() {
  if (bells_ == nullptr) {
    return;
  }
  const std::string own_name = NameBell(listening_name_);
  for (const std::string& bell : listening_) {
    bells_->Listen(bell, false);
  }
  // Unless the same caller is on another node, nobody listens to the
  // name's bell any more: it goes, so that the directory does not keep a
  // bell for every caller there ever was.
  if (!own_name.empty() && !keep_name_bell_) {
    bells_->Remove(own_name);
  }
  listening_.clear();
  bells_.reset();
}

void MessageFile::RingBellsOf(const std::vector<MessageRecord>& posted) {
  if (bells_ == nullptr) {
    return;
  }
  for (const MessageRecord& message : posted) {
    for (const std::string& bell : BellsOf(message)) {
      bells_->Ring(bell);
    }
  }
}

MessageHeader MessageFile::ReadHeader() {
  MessageBytes bytes;
  CheckIo(file_->ReadAt(0, bytes.data(), bytes.size()));
  MessageHeader header = DecodeMessageHeader(bytes);
  header.nextSlot = ring_.ValidSlot(header.nextSlot);
  return header;
}

void MessageFile::AppendMessage(const MessageRecord& message) {
  if (!is_open()) {
    return;
  }
  // Messages held already are a sign that the holder is stuck: this one
  // joins them without a wait.
  const bool stuck = !held_.empty();
  if (!stuck) {
    held_since_tick_ = platform_.clock().Ticks();
  }
  held_.push_back(message);
  for (int attempt = 0; !PostHeld() && !stuck && attempt < kBusyAttempts; ++attempt) {
    platform_.clock().PauseMs(kBusyPauseMs);
  }
}

bool MessageFile::PostHeld() {
  if (held_.empty() || !is_open()) {
    return held_.empty();
  }
  // Two nodes appending at once would both take the same nextSlot and one
  // message would be lost; the lock makes read-write-advance one step.
  RangeLock lock(*file_, kAppendLockOffset, kAppendLockLength, RangeLock::Wait::kNot);
  if (!lock.held()) {
    return false;
  }
  // Each one leaves the queue as it is written: after a failed write the
  // ones before it are not posted twice.
  std::vector<MessageRecord> posted;
  while (!held_.empty()) {
    CheckIo(AppendToRing(*file_, ring_, held_.front()));
    posted.push_back(std::move(held_.front()));
    held_.pop_front();
  }
  lock.Release();
  // After the header is written, so that whoever wakes finds the message.
  RingBellsOf(posted);
  return true;
}

MessageFile::Once MessageFile::PostOnce(const MessageRecord& message,
                                        const std::function<bool()>& still_due) {
  if (!is_open() || !held_.empty()) {
    return Once::kBusy;
  }
  for (int attempt = 0;; ++attempt) {
    RangeLock lock(*file_, kAppendLockOffset, kAppendLockLength, RangeLock::Wait::kNot);
    if (!lock.held()) {
      if (attempt >= kBusyAttempts) {
        return Once::kBusy;
      }
      platform_.clock().PauseMs(kBusyPauseMs);
      continue;
    }
    if (!still_due()) {
      return Once::kNotDue;
    }
    bool there = false;
    CheckIo(RingHolds(*file_, ring_, message, &there));
    if (there) {
      return Once::kThere;
    }
    CheckIo(AppendToRing(*file_, ring_, message));
    lock.Release();
    RingBellsOf({message});
    return Once::kPosted;
  }
}

std::uint32_t MessageFile::HeldTicks() {
  if (held_.empty()) {
    return 0;
  }
  return TicksSince(held_since_tick_, platform_.clock().Ticks());
}

void MessageFile::Close() {
  for (int attempt = 0; attempt < kClosingAttempts && !PostHeld(); ++attempt) {
    platform_.clock().PauseMs(kClosingPauseMs);
  }
  if (!held_.empty()) {
    logs_.LogError(NumberText(static_cast<std::int32_t>(held_.size())) +
                   " messages were not posted: another node kept " + path_ + " locked.");
    held_.clear();
  }
  StopListening();
  file_.reset();
}

int AppendToRing(RandomFile& file, const MessageRing& ring, const MessageRecord& message) {
  MessageBytes bytes;
  if (const int code = file.ReadAt(0, bytes.data(), bytes.size()); code != 0) {
    return code;
  }
  MessageHeader header = DecodeMessageHeader(bytes);
  header.nextSlot = ring.ValidSlot(header.nextSlot);
  // The slot goes first: a reader that sees the new nextSlot finds the
  // message complete.
  bytes = EncodeMessageRecord(message);
  if (const int code = file.WriteAt(RecordOffset(header.nextSlot), bytes.data(), bytes.size());
      code != 0) {
    return code;
  }
  header.nextSlot = ring.Successor(header.nextSlot);
  bytes = EncodeMessageHeader(header);
  return file.WriteAt(0, bytes.data(), bytes.size());
}

int RingHolds(RandomFile& file, const MessageRing& ring, const MessageRecord& like, bool* found) {
  *found = false;
  // A few slots a read: a ring may hold thousands.
  constexpr std::int32_t kSlotsARead = 64;
  std::vector<std::uint8_t> bytes;
  for (std::int32_t first = 1; first < ring.records; first += kSlotsARead) {
    const std::int32_t count = std::min(kSlotsARead, ring.records - first);
    bytes.resize(static_cast<std::size_t>(count) * kMessageRecordSize);
    if (const int code = file.ReadAt(RecordOffset(first), bytes.data(), bytes.size()); code != 0) {
      return code;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      const MessageRecord slot =
          DecodeMessageRecord(std::span<const std::uint8_t, kMessageRecordSize>(
              bytes.data() + static_cast<std::size_t>(i) * kMessageRecordSize, kMessageRecordSize));
      if (slot.type == like.type && slot.fromName == like.fromName && slot.text == like.text) {
        *found = true;
        return 0;
      }
    }
  }
  return 0;
}

void MessageFile::PostMessage(std::uint16_t type, std::string_view from, std::string_view to,
                              std::uint16_t channel, std::uint16_t gender, std::string_view text) {
  MessageRecord message;
  message.fromName = CutText(from, kMessageNameChars);
  message.toName = CutText(to, kMessageNameChars);
  message.type = type;
  message.channel = channel;
  message.gender = gender;
  message.text = CutText(text, kMessageTextChars);
  AppendMessage(message);
}

bool MessageFile::MessageWaiting() {
  if (!is_open()) {
    return false;
  }
  if (PassUnconcerned()) {
    return true;
  }
  // The ring is taken either way, so that it is not answered twice.
  const bool rung = bells_ == nullptr || bells_->TakeRung() || ring_watched_;
  const bool look = rung || look_due_;
  look_due_ = false;
  if (!look) {
    return false;
  }
  known_next_ = ReadHeader().nextSlot;
  const bool waiting = PassUnconcerned();
  if (waiting && !rung) {
    HintBellLess();
  }
  return waiting;
}

// Nodes arrive by a message in the main channel or a room; their own
// records, written before it, say whether they ring bells.
void MessageFile::NoteRead(const MessageRecord& message) {
  if (message.type == MsgArrive || message.type == MsgJoin) {
    HintBellLess();
  }
}

void MessageFile::HintBellLess() {
  if (bells_ != nullptr && !ring_watched_ && bell_less_hint_) {
    bell_less_hint_();
  }
}

// Reads ahead through the messages seen in the header: true at the first
// that concerns this node, the ones before it counted as read. Until the
// node says what it listens to, every message concerns it.
bool MessageFile::PassUnconcerned() {
  if (listening_node_ < 0) {
    return ring_.Waiting(known_next_, last_read_);
  }
  while (ring_.Waiting(known_next_, last_read_)) {
    const std::int32_t slot = ring_.Successor(last_read_);
    if (peeked_slot_ != slot) {
      // A slot that cannot be read is left to ReadNextMessage's retries.
      if (!ReadSlot(slot, &peeked_)) {
        return true;
      }
      peeked_slot_ = slot;
      NoteRead(peeked_);
    }
    if (Concerns(peeked_, listening_channel_, listening_node_, listening_name_)) {
      return true;
    }
    last_read_ = slot;
  }
  return false;
}

bool MessageFile::ReadSlot(std::int32_t slot, MessageRecord* message) {
  MessageBytes bytes;
  if (file_->ReadAt(RecordOffset(slot), bytes.data(), bytes.size()) != 0) {
    return false;
  }
  DecodeMessageRecordInto(bytes, message);
  return true;
}

void MessageFile::ReadNextMessage() {
  if (!MessageWaiting()) {
    buffer_ = MessageRecord{};
    return;
  }
  const std::int32_t slot = ring_.Successor(last_read_);
  if (peeked_slot_ == slot) {
    std::swap(buffer_, peeked_);
    peeked_slot_ = 0;
    last_read_ = slot;
    return;
  }
  for (int attempt = 0; attempt < kSlotReadAttempts; ++attempt) {
    if (ReadSlot(slot, &buffer_)) {
      last_read_ = slot;
      NoteRead(buffer_);
      return;
    }
  }
  buffer_ = MessageRecord{};
  logs_.LogError("Ghost Message Timeout.");
}

std::vector<MessageRecord> MessageFile::RecentMessages(
    std::size_t limit, const std::function<bool(const MessageRecord&)>& wanted) {
  shown_ahead_.clear();
  if (!is_open() || limit == 0) {
    return {};
  }
  // The slot nextSlot names is the oldest and the next to be written over.
  const std::int32_t oldest = ReadHeader().nextSlot;
  std::vector<std::pair<std::int32_t, MessageRecord>> found;
  // Back from the newest; reaching the oldest ends the lap.
  for (std::int32_t slot = ring_.Predecessor(oldest); found.size() < limit;
       slot = ring_.Predecessor(slot)) {
    MessageRecord message;
    // A slot no node has written yet holds type 0: the ring starts there.
    if (slot == oldest || !ReadSlot(slot, &message) || message.type == 0) {
      break;
    }
    if (wanted(message)) {
      found.emplace_back(slot, std::move(message));
    }
  }
  // The slots from the old nextSlot to the new one were written over while
  // the pass read: what was found there may be newer than it looks.
  const std::int32_t span = ring_.records - 1;
  const auto from_oldest = [&](std::int32_t s) { return (s - oldest + span) % span; };
  const std::int32_t overwritten = from_oldest(ReadHeader().nextSlot);
  const std::int32_t read_up_to = from_oldest(last_read_);
  std::vector<MessageRecord> oldest_first;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (from_oldest(it->first) < overwritten) {
      continue;
    }
    if (from_oldest(it->first) > read_up_to) {
      shown_ahead_.push_back(it->first);
    }
    oldest_first.push_back(std::move(it->second));
  }
  return oldest_first;
}

bool MessageFile::TakeShownAhead() {
  const auto shown = std::find(shown_ahead_.begin(), shown_ahead_.end(), last_read_);
  if (shown == shown_ahead_.end()) {
    return false;
  }
  shown_ahead_.erase(shown);
  return true;
}

void MessageFile::ResetMessagePointer() {
  if (!is_open()) {
    return;
  }
  known_next_ = ReadHeader().nextSlot;
  last_read_ = ring_.Predecessor(known_next_);
  peeked_slot_ = 0;
  shown_ahead_.clear();
  logs_.LogActivity("Msg Pointers Reset.");
}

}  // namespace nb

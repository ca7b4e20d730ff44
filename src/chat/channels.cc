#include "chat/channels.h"

#include <string>

#include "chat/backlog.h"
#include "chat/chat_context.h"
#include "chat/find_target.h"
#include "config/settings.h"
#include "log/logs.h"
#include "present/display_file.h"
#include "present/lists.h"
#include "present/prompt_numbers.h"
#include "present/split_screen.h"
#include "shared/shared_files.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kLocked = 100;
constexpr std::uint16_t kRoomKeepsYou = 101;
constexpr std::uint16_t kSplitFull = 102;
constexpr std::uint16_t kInNodeChannel = 134;
constexpr std::uint16_t kLeftNodeChannel = 135;
constexpr std::uint16_t kLeftRoom = 137;
constexpr std::uint16_t kLeftMain = 139;
constexpr std::uint16_t kLockedNow = 140;
constexpr std::uint16_t kUnlockedNow = 141;
constexpr std::uint16_t kTitled = 146;
constexpr std::uint16_t kInvited = 147;
constexpr std::uint16_t kUninvited = 148;

// A split-screen channel has windows for six; a seventh caller may join
// and watch.
constexpr int kSplitMembers = 7;
constexpr std::size_t kTitleChars = 25;

}  // namespace

int Channels::ChannelByName(std::string_view text) {
  const std::string name = UpperCase(TrimRight(TrimLeft(text)));
  if (name == "MAIN") {
    return kMainChannel;
  }
  for (int room = kFirstRoomChannel; room <= kLastRoomChannel; ++room) {
    if (context_.settings.Room(room)->keyword == name) {
      return room;
    }
  }
  return -1;
}

int Channels::MemberCount(int n) {
  NodeFile& nodes = context_.shared.nodes();
  int count = 0;
  const NodeFile::Batch batch(nodes);
  for (int node = 1; node <= context_.settings.nodeRecords; ++node) {
    NodeRecord record;
    nodes.ReadNode(node, &record);
    if (record.channel == n) {
      ++count;
    }
  }
  return static_cast<std::uint8_t>(count);
}

bool Channels::MayEnter(int channel) {
  return RoomAccessAllowed(context_.settings, RoomCallerOf(context_.own()), channel);
}

// The room after the current place that the caller may enter, or the main
// channel after the last; from a node channel the search starts at the
// first room.
int Channels::NextRoom() {
  int channel = context_.own().channel;
  if (IsNodeChannel(channel)) {
    channel = kLastNodeChannel;
  }
  do {
    channel = (channel + 1) % (kLastRoomChannel + 1);
  } while (channel != kMainChannel && !MayEnter(channel));
  return channel;
}

Channels::Destination Channels::ChooseDestination(std::string_view upper_rest) {
  const int own_node = context_.own_node();
  if (upper_rest.empty()) {
    if (context_.own().channel == kMainChannel) {
      return {own_node, own_node};
    }
    return {NextRoom(), 0};
  }
  const int channel = ChannelByName(upper_rest);
  if (channel == kMainChannel) {
    return {kMainChannel, 0};
  }
  if (channel >= kFirstRoomChannel && MayEnter(channel)) {
    return {channel, 0};
  }
  const Target target =
      FindTarget(context_.shared.nodes(), context_.settings.nodeRecords, upper_rest);
  if (target.node > 0) {
    return {target.node, target.node};
  }
  return {};
}

// True (with the refusal shown) when node's channel does not admit the
// caller: nobody there, full in split screen, or locked to the uninvited.
bool Channels::RefusedByOwner(int node) {
  NodeRecord owner;
  context_.shared.nodes().ReadNode(node, &owner);
  if (owner.session_state() == SessionState::Offline) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return true;
  }
  if ((owner.channelFlags & kChannelSplit) && MemberCount(node) >= kSplitMembers) {
    context_.SendPrompt(kSplitFull);
    return true;
  }
  if (!LockAdmits(owner, node)) {
    context_.SendPrompt(kLocked);
    return true;
  }
  return false;
}

void Channels::Join(std::string_view upper_rest) {
  // The own record is not read back from the file first: only this node
  // writes it, and the copy in memory may hold time the sysop gave or
  // took that has not been written yet.
  const Destination to = ChooseDestination(upper_rest);
  if (to.node > context_.settings.nodeRecords) {
    // "#n" past the node file names a channel nobody can own.
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  if (to.node > 0 && RefusedByOwner(to.node)) {
    return;
  }
  if (const RoomRecord* room = context_.settings.Room(context_.own().channel);
      room != nullptr && room->stay) {
    context_.SendPrompt(kRoomKeepsYou);
    return;
  }
  if (to.channel < 0) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }

  TellLeaving();
  context_.Post(MsgLeave);
  NodeRecord& own = context_.own();
  own.channel = static_cast<std::uint16_t>(to.channel);
  std::string owner;
  if (IsNodeChannel(to.channel)) {
    NodeRecord record;
    context_.shared.nodes().ReadNode(to.channel, &record);
    owner = record.userName;
    joined_owner_ = {record.realName, record.enteredAt};
    if (record.channelFlags & kChannelSplit) {
      own.set_session_state(SessionState::SplitScreen);
    }
  }
  context_.shared.nodes().WriteOwn();
  if (IsNodeChannel(to.channel) && !StillAdmitted(to.channel)) {
    // The owner locked the caller out between the check and the write:
    // the caller leaves at once, for the main channel.
    context_.SendPrompt(kLocked);
    own.channel = kMainChannel;
    own.set_session_state(SessionState::InChannel);
    context_.shared.nodes().WriteOwn();
    context_.Post(MsgJoin);
    TellArrived(kMainChannel, {});
    ShowPlaceEntered();
    return;
  }
  context_.Post(MsgJoin);
  TellArrived(to.channel, owner);
  if (context_.state() == SessionState::SplitScreen) {
    split_.SplitScreenReset();
  } else if (context_.state() == SessionState::InChannel) {
    ShowPlaceEntered();
  }
}

void Channels::EnterChat() {
  if (context_.settings.joinMenu) {
    context_.SetState(SessionState::ChoosingChannel);
    context_.terminal.SendLine("");
    lists_.ShowJoinMenu();
    context_.input->StartJoinMenu();
    return;
  }
  context_.terminal.SendLine("");
  if (const int room = ForcedRoom(); room != 0) {
    EnterRoom(room);
  } else {
    EnterMainChannel();
  }
}

int Channels::ForcedRoom() {
  for (int channel = kFirstRoomChannel; channel <= kLastRoomChannel; ++channel) {
    if (context_.settings.Room(channel)->forceEnter && MayEnter(channel)) {
      return channel;
    }
  }
  return 0;
}

void Channels::EnterRoom(int channel) {
  NodeFile& nodes = context_.shared.nodes();
  nodes.ReadNode(nodes.own_node(), &context_.own());
  context_.own().channel = static_cast<std::uint16_t>(channel);
  nodes.WriteOwn();
  context_.Post(MsgJoin);
  TellArrived(channel, {});
  context_.logs.LogActivity("Entered " + context_.settings.Room(channel)->title + ".");
}

void Channels::EnterMainChannel() {
  context_.Post(MsgArrive);
  TellArrived(kMainChannel, {}, prompt::kWelcome);
  context_.logs.LogActivity("Entered Main Channel.");
}

void Channels::ShowPlaceEntered() {
  backlog_.ShowOnEntering();
  lists_.ShowWhoIsHere();
}

bool Channels::LockAdmits(const NodeRecord& owner, int node) {
  return node == context_.own_node() || !(owner.channelFlags & kChannelLocked) ||
         BitIsSet(owner.invited, context_.own_node());
}

bool Channels::StillAdmitted(int node) {
  NodeRecord owner;
  context_.shared.nodes().ReadNode(node, &owner);
  return owner.session_state() != SessionState::Offline && LockAdmits(owner, node);
}

bool Channels::StillTheOwnerJoined(const NodeRecord& owner) const {
  return joined_owner_.realName.empty() ||
         (owner.realName == joined_owner_.realName && owner.enteredAt == joined_owner_.enteredAt);
}

void Channels::EjectUninvited() {
  const NodeRecord& own = context_.own();
  // Reading every record costs a look at each node: only after a change.
  if (!members_changed_ || !(own.channelFlags & kChannelLocked)) {
    return;
  }
  members_changed_ = false;
  const int own_node = context_.own_node();
  ForEachOtherNode([&](int node, const NodeRecord& record) {
    if (record.channel != own_node) {
      // Who has left comes back in only as anybody else would.
      ClearBit(inside_at_lock_, node);
      return;
    }
    // Only a member in the channel itself can go: split screen and private
    // chats leave it only through their own quit.
    if (!BitIsSet(own.invited, node) && !BitIsSet(inside_at_lock_, node) &&
        record.session_state() == SessionState::InChannel) {
      context_.PostTo(MsgEject, record.userName, static_cast<std::uint16_t>(own_node));
    }
  });
}

void Channels::ForEachOtherNode(const std::function<void(int, const NodeRecord&)>& visit) {
  const int own_node = context_.own_node();
  NodeFile& nodes = context_.shared.nodes();
  const NodeFile::Batch batch(nodes);
  for (int node = 1; node <= context_.settings.nodeRecords; ++node) {
    if (node == own_node) {
      continue;
    }
    NodeRecord record;
    nodes.ReadNode(node, &record);
    visit(node, record);
  }
}

void Channels::NoteWhoIsInside() {
  inside_at_lock_ = {};
  const int own_node = context_.own_node();
  ForEachOtherNode([&](int node, const NodeRecord& record) {
    if (record.channel == own_node) {
      SetBit(inside_at_lock_, node);
    }
  });
}

void Channels::TellLeaving() {
  const int channel = context_.own().channel;
  if (channel == kMainChannel) {
    context_.SendPrompt(kLeftMain);
  } else if (IsNodeChannel(channel)) {
    context_.SendPrompt(kLeftNodeChannel, lists_.OwnerName(channel));
  } else if (const RoomRecord* room = context_.settings.Room(channel)) {
    context_.SendPrompt(kLeftRoom, room->title);
  }
}

void Channels::TellArrived(int channel, const std::string& owner, std::uint16_t main_prompt) {
  if (channel == kMainChannel) {
    context_.SendPrompt(main_prompt);
    context_.display.ShowDisplayFile("HELLOMN");
  } else if (IsNodeChannel(channel)) {
    context_.SendPrompt(kInNodeChannel, owner);
  } else if (const RoomRecord* room = context_.settings.Room(channel)) {
    context_.SendPrompt(prompt::kEnteredRoom, room->title);
    if (!room->welcomeFile.empty()) {
      context_.display.ShowDisplayFile(room->welcomeFile);
    }
  }
}

void Channels::Lock(bool locked) {
  NodeRecord& own = context_.own();
  const bool locking = locked && !(own.channelFlags & kChannelLocked);
  own.channelFlags =
      locked ? (own.channelFlags | kChannelLocked) : (own.channelFlags & ~kChannelLocked);
  context_.shared.nodes().WriteOwn();
  if (locking) {
    // Read after the lock is written: a JOIN that writes its record later
    // reads the lock again and leaves, or is seen joining and ejected.
    NoteWhoIsInside();
  }
  context_.SendPrompt(locked ? kLockedNow : kUnlockedNow);
  context_.PostTo(locked ? MsgLock : MsgUnlock, "",
                  static_cast<std::uint16_t>(context_.own_node()));
}

void Channels::Split() {
  NodeRecord& own = context_.own();
  const int own_node = context_.own_node();
  if (own.channel != own_node) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  // Nothing is shown here: every node of the channel, this one too,
  // switches when it reads the message.
  const bool on = !(own.channelFlags & kChannelSplit);
  own.channelFlags = on ? (own.channelFlags | kChannelSplit) : (own.channelFlags & ~kChannelSplit);
  context_.shared.nodes().WriteOwn();
  context_.PostTo(on ? MsgSplitOn : MsgSplitOff, "", static_cast<std::uint16_t>(own_node));
}

void Channels::Title(std::string_view rest) {
  NodeRecord& own = context_.own();
  own.title = CutText(rest, kTitleChars);
  context_.shared.nodes().WriteOwn();
  context_.PostTo(MsgTitle, "", static_cast<std::uint16_t>(context_.own_node()), own.title);
  context_.SendPrompt(kTitled, own.title);
}

void Channels::Invite(std::string_view rest, bool invite) {
  NodeFile& nodes = context_.shared.nodes();
  const Target target = FindTarget(nodes, context_.settings.nodeRecords, rest);
  if (target.node == 0) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  NodeRecord& own = context_.own();
  const int own_node = context_.own_node();
  if (invite) {
    SetBit(own.invited, target.node);
    context_.PostTo(MsgInvite, target.name, own.channel);
    context_.SendPrompt(kInvited, target.name);
  } else {
    ClearBit(own.invited, target.node);
    // Uninvited, a member inside since the lock has no more right to stay.
    ClearBit(inside_at_lock_, target.node);
    context_.PostTo(MsgUninvite, target.name, own.channel);
    context_.SendPrompt(kUninvited, target.name);
    if (target.node <= context_.settings.nodeRecords) {
      NodeRecord record;
      nodes.ReadNode(target.node, &record);
      if (record.channel == own_node) {
        context_.PostTo(MsgEject, target.name, static_cast<std::uint16_t>(own_node));
      }
    }
  }
  nodes.WriteOwn();
}

}  // namespace nb

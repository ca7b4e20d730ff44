#include "present/lists.h"

#include <array>

#include "config/settings.h"
#include "present/display_file.h"
#include "present/prompt_file.h"
#include "shared/bridge_file.h"
#include "shared/node_file.h"
#include "shared/user_file.h"
#include "term/terminal.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {
namespace {

// Size of the room list's count array, indexed by channel number; the join menu's highest room,
// 255, takes the last slot.
constexpr int kChannels = 256;
constexpr char kMainChannelName[] = "Natterby Main Channel";

// User list.
constexpr std::uint16_t kUserListHead1 = 2, kUserListHead2 = 3, kNodeNumber = 4;
constexpr std::uint16_t kInMain = 5, kInNodeChannel = 6, kInRoom = 8, kIgnoredMark = 9;
constexpr std::uint16_t kSysopChat = 10, kPrivateChat = 11, kSplitScreen = 12, kConfiguring = 13;
constexpr std::uint16_t kBbsWaiting = 14, kBbsDown = 15, kBbsCaller = 16;
constexpr std::uint16_t kDoNotDisturbMark = 203;
// A remote person's line: its start (in place of a node's), and in who is
// here the mark after the name.
constexpr std::uint16_t kElsewhereLine = 207, kElsewhereMark = 206;
// Room list.
constexpr std::uint16_t kRoomListHead1 = 22, kRoomListHead2 = 23, kRoomName = 24;
constexpr std::uint16_t kRoomTitle = 25, kRoomCount = 26, kRoomColumn = 27, kLocked = 28;
constexpr std::uint16_t kOpen = 29, kInvited = 30, kNotInvited = 31;
// Who is here.
constexpr std::uint16_t kMainHeading = 37, kNodeHeading = 38, kRoomHeading = 39;
constexpr std::uint16_t kNobodyHere = 40, kHereName = 41, kHereIgnored = 42;
constexpr std::uint16_t kHereSeparator = 43, kOneHere = 44, kSeveralHere = 45;
// User information.
constexpr std::uint16_t kNoSuchUser = 86, kInfoHeading = 87, kAgeAndPreference = 88;
constexpr std::uint16_t kLocation = 89, kQuestion = 90, kAnswer = 91, kAgeOnly = 92;
constexpr std::uint16_t kNotToBeDisturbed = 204;
// Join menu.
constexpr std::uint16_t kMenuHead1 = 192, kMenuHead4 = 195, kMenuRoomKey = 196;
constexpr std::uint16_t kMenuAsk = 197;
constexpr int kFirstRoomKey = 3;

// The BBS's activity numbers and the prompt each shows.
std::uint16_t ActivityPrompt(int activity) {
  // Activities 3 and 4 share a prompt, as do 5 and 6. The result 0 means no prompt, and
  // ShowBbsNode then ends the row bare.
  switch (activity) {
    case 1:
      return 17;
    case 2:
      return 18;
    case 3:
    case 4:
      return 19;
    case 5:
    case 6:
      return 20;
    default:
      return 0;
  }
}

// Says which states give a visible node a chat row in the user list. A node in another state, such
// as ChoosingChannel, gets no row; Offline is dealt with before this is asked.
bool Listed(SessionState state) {
  switch (state) {
    case SessionState::InChannel:
    case SessionState::SysopChat:
    case SessionState::PrivateChat:
    case SessionState::Configuring:
    case SessionState::SplitScreen:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The range test comes before the array access because the number is read from a stored record: 2
// gives "Female", while 3 or -1 gives "Unknown".
std::string GenderName(int gender) {
  static constexpr std::array<const char*, 3> kNames = {"Unknown", "Male", "Female"};
  return gender >= 0 && gender < 3 ? kNames[gender] : kNames[0];
}

std::string PreferenceName(int preference) {
  static constexpr std::array<const char*, 4> kNames = {"Unknown", "Straight", "Gay", "Bi"};
  return preference >= 0 && preference < 4 ? kNames[preference] : kNames[0];
}

Lists::Lists(Terminal& terminal, PromptFile& prompts, DisplayFiles& display, NodeFile& nodes,
             UserFile& users, BridgeFile& bridges, const Settings& settings,
             std::function<bool(std::string_view)> ignored)
    : terminal_(terminal),
      prompts_(prompts),
      display_(display),
      nodes_(nodes),
      users_(users),
      bridges_(bridges),
      settings_(settings),
      ignored_(std::move(ignored)) {}

void Lists::Line(std::uint16_t prompt, std::string_view sub) {
  terminal_.SendLine(Prompt(prompt), sub);
}

void Lists::LeadIn(std::uint16_t prompt, std::string_view sub) {
  terminal_.SendText(Prompt(prompt), sub);
}

std::string Lists::Prompt(std::uint16_t n) {
  return prompts_.GetPrompt(n);
}

// The bound keeps NodeUserName from being asked for a node past the configured records. Callers
// here handle channel 0 first, since it has no owner.
std::string Lists::OwnerName(int channel) {
  return channel <= settings_.nodeRecords ? nodes_.NodeUserName(channel) : std::string();
}

// Judges the caller by his own node record at the moment of the call. A true result is what lets
// ShowRoomList and ShowJoinMenu dereference settings_.Room(room) directly.
bool Lists::MayEnter(int room) {
  return RoomAccessAllowed(settings_, RoomCallerOf(nodes_.own()), room);
}

void Lists::ShowUserList() {
  display_.ShowDisplayFile("PREUSERS");
  Line(kUserListHead1);
  Line(kUserListHead2);
  const NodeFile::Batch batch(nodes_);
  for (int n = 1; n <= settings_.nodeRecords; ++n) {
    NodeRecord record;
    nodes_.ReadNode(n, &record);
    if (record.session_state() == SessionState::Offline || record.hidden != 0) {
      ShowBbsNode(n);
    } else if (Listed(record.session_state())) {
      ShowChatNode(n, record);
    }
  }
  ShowRemotePeople();
}

// What the bridge file says is shown only as names, cleaned as it is read.
void Lists::ShowRemotePeople() {
  const std::uint16_t channel = nodes_.own().channel;
  for (const RemotePerson& person : bridges_.LivePeople(channel)) {
    LeadIn(kElsewhereLine);
    terminal_.SendText(person.displayName);
    ShowPlace(channel);
    if (ignored_(person.displayName)) {
      LeadIn(kIgnoredMark);
    }
    terminal_.SendLine("");
  }
}

// A node outside the chat, as the BBS's node-information record shows it.
void Lists::ShowBbsNode(int node) {
  NodeInfoRecord info;
  nodes_.ReadNodeInfo(node, &info);
  const std::string number = NumberText(node);
  // The node number is sent inside each case, not before the switch, so that a status without a
  // prompt leaves no half-drawn row.
  switch (info.bbs_status()) {
    case 1:
      LeadIn(kNodeNumber, number);
      Line(kBbsWaiting);
      break;
    case 2:
      LeadIn(kNodeNumber, number);
      Line(kBbsDown);
      break;
    case 3:
      LeadIn(kNodeNumber, number);
      LeadIn(kBbsCaller, info.caller_name());
      if (const std::uint16_t activity = ActivityPrompt(info.activity()); activity != 0) {
        Line(activity);
      } else {
        terminal_.SendLine("");
      }
      break;
    default:
      break;
  }
}

void Lists::ShowChatNode(int node, const NodeRecord& record) {
  LeadIn(kNodeNumber, NumberText(node));
  terminal_.SendText(record.userName);
  ShowPlace(record.channel);
  if (ignored_(record.userName)) {
    LeadIn(kIgnoredMark);
  }
  if (record.doNotDisturb != 0) {
    LeadIn(kDoNotDisturbMark);
  }
  switch (record.session_state()) {
    case SessionState::SysopChat:
      LeadIn(kSysopChat);
      break;
    case SessionState::PrivateChat:
      LeadIn(kPrivateChat);
      break;
    case SessionState::Configuring:
      LeadIn(kConfiguring);
      break;
    case SessionState::SplitScreen:
      LeadIn(kSplitScreen);
      break;
    default:
      break;
  }
  terminal_.SendLine("");
}

void Lists::ShowPlace(int channel) {
  if (channel == 0) {
    LeadIn(kInMain);
  } else if (channel <= kLastNodeChannel) {
    LeadIn(kInNodeChannel, OwnerName(channel));
  } else if (const RoomRecord* room = settings_.Room(channel)) {
    LeadIn(kInRoom, room->title);
  }
}

void Lists::ShowRoomList() {
  display_.ShowDisplayFile("PREROOMS");
  Line(kRoomListHead1);
  Line(kRoomListHead2);
  std::array<int, kChannels> count{};
  const NodeFile::Batch batch(nodes_);
  for (int n = 1; n <= settings_.nodeRecords; ++n) {
    NodeRecord record;
    nodes_.ReadNode(n, &record);
    // Stricter than the user list: someone in private chat or configuring is listed there but not
    // counted here. The channel bound protects the array from a number outside it.
    if (record.session_state() == SessionState::InChannel && record.hidden == 0 &&
        record.channel < kChannels) {
      ++count[record.channel];
    }
  }
  // Fetched once because every row uses it several times and each GetPrompt call reads the file
  // again.
  const std::string column = Prompt(kRoomColumn);
  // The width 52 equals the two text columns of the other rows, 26 + 26 for node channels and 11 +
  // 41 for rooms, so the counts line up.
  terminal_.SendText(Prompt(kRoomName) + PadRight(kMainChannelName, 52, ' '));
  terminal_.SendText(column + Prompt(kRoomCount));
  terminal_.SendText(NumberText(count[0]));
  terminal_.SendLine(column + Prompt(kOpen) + column + Prompt(kNotInvited));

  const int own_node = nodes_.own_node();
  // Channel c belongs to node c, so the loop also stops at nodeRecords: the owner's record must
  // exist to be read.
  for (int c = 1; c <= kLastNodeChannel && c <= settings_.nodeRecords; ++c) {
    // Node channels appear only while a counted caller is in them; one holding just a hidden
    // caller is left out.
    if (count[c] == 0) {
      continue;
    }
    NodeRecord owner;
    nodes_.ReadNode(c, &owner);
    terminal_.SendText(Prompt(kRoomName) + PadRight(owner.userName + "'s", 26, ' '));
    terminal_.SendText(Prompt(kRoomTitle) + PadRight(owner.title, 26, ' '));
    terminal_.SendText(column + Prompt(kRoomCount));
    terminal_.SendText(NumberText(count[c]));
    terminal_.SendText(column + Prompt((owner.channelFlags & kChannelLocked) ? kLocked : kOpen));
    // Invitations are bits in the owner's record, numbered by node, so the caller's node number is
    // looked up and not his name.
    terminal_.SendText(column + Prompt(BitIsSet(owner.invited, own_node) ? kInvited : kNotInvited));
    terminal_.SendLine("");
  }
  // Unlike node channels, rooms are listed even when empty; only access decides.
  for (int r = kFirstRoomChannel; r <= kLastRoomChannel; ++r) {
    if (!MayEnter(r)) {
      continue;
    }
    const RoomRecord& room = *settings_.Room(r);
    terminal_.SendText(Prompt(kRoomName) + PadRight(room.keyword, 11, ' '));
    terminal_.SendText(Prompt(kRoomTitle) + PadRight(room.title, 41, ' '));
    terminal_.SendText(column + Prompt(kRoomCount));
    terminal_.SendText(NumberText(count[r]));
    terminal_.SendText(column);
    terminal_.SendLine("");
  }
}

void Lists::ShowWhoIsHere() {
  const NodeRecord& own = nodes_.own();
  if (own.channel == 0) {
    Line(kMainHeading);
  } else if (own.channel <= kLastNodeChannel) {
    Line(kNodeHeading, OwnerName(own.channel));
  } else if (const RoomRecord* room = settings_.Room(own.channel)) {
    Line(kRoomHeading, room->title);
  }
  int names = 0;
  const NodeFile::Batch batch(nodes_);
  for (int n = 1; n <= settings_.nodeRecords; ++n) {
    if (n == nodes_.own_node()) {
      continue;
    }
    NodeRecord record;
    nodes_.ReadNode(n, &record);
    if (record.session_state() != SessionState::InChannel || record.channel != own.channel ||
        record.hidden != 0) {
      continue;
    }
    if (names++ > 0) {
      LeadIn(kHereSeparator);
    }
    LeadIn(kHereName, record.userName);
    if (ignored_(record.userName)) {
      LeadIn(kHereIgnored);
    }
  }
  for (const RemotePerson& person : bridges_.LivePeople(own.channel)) {
    if (names++ > 0) {
      LeadIn(kHereSeparator);
    }
    LeadIn(kHereName, person.displayName);
    LeadIn(kElsewhereMark);
    if (ignored_(person.displayName)) {
      LeadIn(kHereIgnored);
    }
  }
  Line(names == 0 ? kNobodyHere : names == 1 ? kOneHere : kSeveralHere);
}

void Lists::ShowUserInfo(std::string_view name) {
  display_.ShowDisplayFile("PREUSERI");
  // An empty name skips the search and goes on as -1, leaving the failed read below as the one
  // exit for nobody found.
  const std::int32_t index = name.empty() ? -1 : users_.FindUser("", name);
  UserRecord user;
  // A record cut short by a damaged file is nobody's.
  if (!users_.ReadUser(index, &user)) {
    Line(kNoSuchUser, name);
    return;
  }
  const std::string coloured = NameColour(prompts_, user.gender) + user.handle;
  Line(kInfoHeading, coloured);
  terminal_.SendLine("");
  terminal_.SendText(coloured);
  const std::string age = NumberText(user.age);
  if (settings_.noSexualPreference) {
    LeadIn(kAgeOnly, age);
  } else {
    LeadIn(kAgeAndPreference, age);
    terminal_.SendText(LowerCase(PreferenceName(user.preference)));
  }
  terminal_.SendText(" " + LowerCase(GenderName(user.gender)));
  Line(kLocation, user.location);
  // The profile is stored data, but this mark is live: it needs the user to be on a node now, and
  // 0 means he is not. An empty handle is never searched for.
  if (const int node = user.handle.empty() ? 0 : nodes_.FindNodeByName(user.handle); node != 0) {
    NodeRecord record;
    nodes_.ReadNode(node, &record);
    if (record.doNotDisturb != 0) {
      Line(kNotToBeDisturbed);
    }
  }
  terminal_.SendLine("");
  // Blank questions are skipped without renumbering, because i also picks the answer: with only
  // the first and third set, answers 0 and 2 are shown.
  for (std::size_t i = 0; i < settings_.questions.size(); ++i) {
    if (settings_.questions[i].empty()) {
      continue;
    }
    Line(kQuestion, settings_.questions[i]);
    terminal_.SendLine(Prompt(kAnswer) + user.answers[i]);
  }
}

void Lists::ShowJoinMenu() {
  display_.ShowDisplayFile("PREJOIN");
  for (std::uint16_t p = kMenuHead1; p <= kMenuHead4; ++p) {
    Line(p);
  }
  for (int key = kFirstRoomKey; key <= kFirstRoomKey + 4; ++key) {
    // Keys 3 to 7 stand for channels 251 to 255. A refused room leaves a gap and the other keys
    // keep their numbers, so key 4 is always 252.
    const int room = key + 248;
    if (MayEnter(room)) {
      LeadIn(kMenuRoomKey, NumberText(key));
      terminal_.SendLine(settings_.Room(room)->title);
    }
  }
  terminal_.SendLine("");
  // Sent without a line end, so the cursor stays behind the question.
  LeadIn(kMenuAsk);
}

}  // namespace nb

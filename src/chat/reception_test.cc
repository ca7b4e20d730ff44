// Every message a receiver acts on rings a bell its node listens to: a
// node passes over, as read, a message that rings none, so a type whose
// reach is narrower than its rows is lost, not late. The cases are built
// from the tables themselves: every row of every state's table against
// every sender, addressee and channel that the rows' conditions and the
// types' reaches tell apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chat/ignore_list.h"
#include "chat/reception.h"
#include "shared/message_bells.h"
#include "shared/message_types.h"
#include "shared/node_format.h"
#include "shared/session_state.h"

namespace nb {
namespace {

constexpr int kOwnNode = 3;
constexpr const char* kMe = "Carol";
constexpr const char* kIgnored = "Ignored Guy";

struct NamedState {
  SessionState state;
  const char* name;
};
constexpr NamedState kStates[] = {
    {SessionState::Offline, "Offline"},
    {SessionState::InChannel, "InChannel"},
    {SessionState::ChoosingChannel, "ChoosingChannel"},
    {SessionState::Configuring, "Configuring"},
    {SessionState::NewUserSetup, "NewUserSetup"},
    {SessionState::SplitScreen, "SplitScreen"},
    {SessionState::PrivateChat, "PrivateChat"},
    {SessionState::SysopChat, "SysopChat"},
};
// The main channel, this node's own channel, another node's channel, a
// room, and the sender's node (a chat request carries it in the field).
constexpr std::uint16_t kChannels[] = {0, kOwnNode, 7, 252, 5};
const char* const kSenders[] = {kMe, "Ann", kIgnored};
// Nobody, me, somebody else, and me in other letters (names are exact).
const char* const kAddressees[] = {"", kMe, "Bob", "carol"};

// One receiver and one message of a row's type.
struct Case {
  NodeRecord own;
  MessageRecord message;
};

std::vector<Case> CasesOf(std::uint16_t type) {
  std::vector<Case> cases;
  for (const std::uint16_t own_channel : kChannels) {
    for (const std::uint8_t disturb : {0, 1}) {
      for (const std::uint16_t channel : kChannels) {
        for (const char* from : kSenders) {
          for (const char* to : kAddressees) {
            Case c;
            c.own.userName = kMe;
            c.own.channel = own_channel;
            c.own.doNotDisturb = disturb;
            c.message.type = type;
            c.message.channel = channel;
            c.message.fromName = from;
            c.message.toName = to;
            cases.push_back(c);
          }
        }
      }
    }
  }
  return cases;
}

std::string Describe(const Case& c) {
  return "from " + c.message.fromName + " to \"" + c.message.toName + "\" in channel " +
         std::to_string(c.message.channel) + ", read by a node in channel " +
         std::to_string(c.own.channel);
}

TEST(ReceptionTest, EveryMessageActedOnRingsABellOfItsReceiver) {
  IgnoreList ignores;
  ASSERT_TRUE(ignores.AddIgnore(kIgnored));
  int checked = 0;
  int acted_on = 0;
  for (const NamedState& state : kStates) {
    for (const Reception& row : ReceptionsOf(state.state)) {
      const MessageTypeRow* type = MessageTypeOf(row.type);
      ASSERT_NE(type, nullptr) << row.type << " has a row in " << state.name << " but no type";
      int row_acted_on = 0;
      std::vector<std::string> passed_over;
      for (const Case& c : CasesOf(row.type)) {
        ++checked;
        if (!Holds(row.when, c.message, c.own, ignores)) {
          continue;
        }
        ++row_acted_on;
        if (!Concerns(c.message, c.own.channel, kOwnNode, c.own.userName)) {
          passed_over.push_back(Describe(c));
        }
      }
      EXPECT_GT(row_acted_on, 0) << type->name << " in " << state.name << ": no case reaches it";
      if (!passed_over.empty()) {
        ADD_FAILURE() << type->name << " acted on in " << state.name
                      << " rings none of the receiver's bells in " << passed_over.size() << " of "
                      << row_acted_on << " cases, first " << passed_over.front();
      }
      acted_on += row_acted_on;
    }
  }
  RecordProperty("cases", checked);
  RecordProperty("acted_on", acted_on);
}

}  // namespace
}  // namespace nb

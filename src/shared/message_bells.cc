#include "shared/message_bells.h"

namespace nb {

std::string ChannelBell(std::uint16_t channel) {
  return "C" + std::to_string(channel);
}

// Two hex digits for each byte, so "Ann" gives "U416E6E". Whatever the name holds, the bell is
// made of letters and digits only, and names that differ in case get different bells.
std::string NameBell(std::string_view user_name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (user_name.empty()) {
    return {};
  }
  std::string bell = "U";
  for (const char c : user_name) {
    const auto byte = static_cast<unsigned char>(c);
    bell.push_back(kDigits[byte >> 4]);
    bell.push_back(kDigits[byte & 0xF]);
  }
  return bell;
}

std::vector<std::string> BellsOf(const MessageRecord& message) {
  std::vector<std::string> bells;
  const Reach reach = ReachOf(message.type);
  if (reach == Reach::kEverybody) {
    bells.emplace_back(kEverybodysBell);
    return bells;
  }
  // kBoth passes this test and the next: an ejection of Ann from channel 5 rings "C5" and
  // "U416E6E".
  if (reach != Reach::kAddressee) {
    bells.push_back(ChannelBell(message.channel));
  }
  if (reach != Reach::kChannel) {
    // A message for an addressee with no name in it rings nothing.
    if (std::string bell = NameBell(message.toName); !bell.empty()) {
      bells.push_back(std::move(bell));
    }
  }
  return bells;
}

bool Concerns(const MessageRecord& message, std::uint16_t channel, int own_node,
              std::string_view user_name) {
  const Reach reach = ReachOf(message.type);
  // A channel number equal to the node's own number counts too: node 2 in channel 1 takes messages
  // of channels 1 and 2.
  const bool in_channel = message.channel == channel || message.channel == own_node;
  // An empty toName matches nobody, not even an empty user name.
  const bool addressee = !message.toName.empty() && message.toName == user_name;
  switch (reach) {
    case Reach::kChannel:
      return in_channel;
    case Reach::kAddressee:
      return addressee;
    case Reach::kBoth:
      return in_channel || addressee;
    case Reach::kEverybody:
      return true;
  }
  return true;
}

}  // namespace nb

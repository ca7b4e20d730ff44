#include "shared/message_format.h"

#include <algorithm>

#include "shared/record_bytes.h"

namespace nb {

using namespace record;
namespace f = message_field;
namespace h = header_field;

MessageBytes EncodeMessageHeader(const MessageHeader& header) {
  MessageBytes bytes{};
  PutLong(bytes, h::kNextSlot, static_cast<std::uint32_t>(header.nextSlot));
  // All 252 reserved bytes go back, so a decode, a new nextSlot and an encode change nothing else
  // in the record.
  std::copy(header.reserved.begin(), header.reserved.end(), bytes.begin() + h::kReserved);
  return bytes;
}

MessageHeader DecodeMessageHeader(std::span<const std::uint8_t, kMessageRecordSize> bytes) {
  MessageHeader header;
  // The cast undoes the encoder's: -1 travels as 0xFFFFFFFF and returns as -1.
  header.nextSlot = static_cast<std::int32_t>(GetLong(bytes, h::kNextSlot));
  std::copy_n(bytes.begin() + h::kReserved, h::kReservedWidth, header.reserved.begin());
  return header;
}

MessageBytes EncodeMessageRecord(const MessageRecord& message) {
  // Zeroed first, so bytes no Put call writes are never stack leftovers.
  MessageBytes bytes{};
  PutLong(bytes, f::kUnused, message.unused);
  PutText(bytes, f::kToName, kMessageNameChars, message.toName);
  PutText(bytes, f::kFromName, kMessageNameChars, message.fromName);
  PutWord(bytes, f::kType, message.type);
  PutWord(bytes, f::kChannel, message.channel);
  PutWord(bytes, f::kGender, message.gender);
  PutText(bytes, f::kText, kMessageTextChars, message.text);
  return bytes;
}

namespace {

// An action's sentences are built by the sender with the name colours of
// its prompt file; every other text was typed.
bool CarriesColourCodes(std::uint16_t type) {
  return type >= MsgActAll && type <= MsgActSecret;
}

}  // namespace

MessageRecord DecodeMessageRecord(std::span<const std::uint8_t, kMessageRecordSize> bytes) {
  MessageRecord message;
  DecodeMessageRecordInto(bytes, &message);
  return message;
}

void DecodeMessageRecordInto(std::span<const std::uint8_t, kMessageRecordSize> bytes,
                             MessageRecord* message) {
  message->unused = GetLong(bytes, f::kUnused);
  CleanTextInto(TextAt(bytes, f::kToName, kMessageNameChars), &message->toName);
  CleanTextInto(TextAt(bytes, f::kFromName, kMessageNameChars), &message->fromName);
  message->type = GetWord(bytes, f::kType);
  message->channel = GetWord(bytes, f::kChannel);
  message->gender = GetWord(bytes, f::kGender);
  const std::string_view text = TextAt(bytes, f::kText, kMessageTextChars);
  if (CarriesColourCodes(message->type)) {
    CleanColouredTextInto(text, &message->text);
  } else {
    CleanTextInto(text, &message->text);
  }
}

}  // namespace nb

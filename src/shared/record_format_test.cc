// The byte layouts of the shared files' records, checked at their offsets.
#include <gtest/gtest.h>

#include "shared/message_format.h"
#include "shared/node_format.h"
#include "shared/stream_format.h"
#include "shared/user_format.h"

namespace nb {
namespace {

// Turns n bytes from offset on into a string of exactly that length, so zero bytes inside a field
// are kept and one comparison can span neighbouring fields.
template <std::size_t N>
std::string Text(const std::array<std::uint8_t, N>& bytes, std::size_t offset, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), n);
}

TEST(RecordFormatTest, NodeRecordFieldsSitAtTheirOffsets) {
  NodeRecord node;
  node.userName = "Jazz";
  node.realName = std::string(30, 'r');  // cut to 25
  node.isSysop = 1;
  node.gender = 2;
  node.preference = 3;
  node.age = 44;
  node.security = 0x1234;
  node.set_session_state(SessionState::PrivateChat);
  node.chatPartner = 9;
  node.channel = 251;
  node.enteredAt = {0x0102, 0x03040506};
  node.warnAt = {1, 2};
  node.endsAt = {3, 4};
  node.title = "Den";
  node.channelFlags = kChannelLocked | kChannelSplit;
  node.invited[1] = 0x80;  // node 15
  node.hidden = 1;
  node.doNotDisturb = 1;
  node.writerMarks = kWriterHoldsLock | kWriterRingsBells;
  node.writerMachine = 0x0102030405060708;
  const NodeBytes bytes = EncodeNodeRecord(node);

  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 4);
  EXPECT_EQ(Text(bytes, 2, 4), "Jazz");
  EXPECT_EQ(bytes[27], 25);
  EXPECT_EQ(bytes[53], 1);
  EXPECT_EQ(bytes[54], 2);
  EXPECT_EQ(bytes[55], 3);
  EXPECT_EQ(bytes[56], 44);
  EXPECT_EQ(bytes[57], 0x34);
  EXPECT_EQ(bytes[58], 0x12);
  EXPECT_EQ(bytes[59], 6);
  EXPECT_EQ(bytes[61], 9);
  EXPECT_EQ(bytes[62], 251);
  EXPECT_EQ(Text(bytes, 64, 6), std::string("\x02\x01\x06\x05\x04\x03", 6));
  EXPECT_EQ(bytes[70], 1);
  EXPECT_EQ(bytes[72], 2);
  EXPECT_EQ(bytes[76], 3);
  EXPECT_EQ(bytes[82], 3);
  EXPECT_EQ(Text(bytes, 83, 3), "Den");
  EXPECT_EQ(bytes[108], 3);
  EXPECT_EQ(bytes[111], 0x80);
  EXPECT_EQ(bytes[142], 1);
  EXPECT_EQ(bytes[143], 1);
  EXPECT_EQ(bytes[144], 3);
  EXPECT_EQ(Text(bytes, 145, 8), "\x08\x07\x06\x05\x04\x03\x02\x01");
  for (std::size_t i = 153; i < kNodeRecordSize; ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }

  NodeRecord expected = node;
  expected.realName = std::string(25, 'r');
  EXPECT_EQ(DecodeNodeRecord(bytes), expected);
  EXPECT_EQ(EncodeNodeRecord(NodeRecord{}), NodeBytes{});
}

TEST(RecordFormatTest, DamagedLengthBytesNeverReadPastTheirField) {
  NodeBytes bytes{};
  bytes[1] = 200;  // userName claims 200 characters
  std::fill(bytes.begin() + 2, bytes.begin() + 27, 'a');
  // The name must end with byte 26. This is the next field's length byte, and it would turn up in
  // the name if the read ran on.
  bytes[27] = 'X';
  EXPECT_EQ(DecodeNodeRecord(bytes).userName, std::string(25, 'a'));
}

// Any node, or a damaged file, may have written control bytes or codes into
// a text: what is decoded for showing holds no control byte, DEL, 255 or
// "@", but CP437's letters, and an action keeps the colour codes its sender
// put around the names. User records decode as stored and show cleaned.
TEST(RecordFormatTest, TextsAreDecodedAsShownCharacters) {
  const std::string dirty = "E\x1b]0;x\x07v@0C@i\x9b\x82\x7f\xffl";
  const std::string clean = "E]0;xv0Ci\x9b\x82l";
  auto put = [&](std::span<std::uint8_t> bytes, std::size_t offset) {
    bytes[offset] = static_cast<std::uint8_t>(dirty.size());
    std::copy(dirty.begin(), dirty.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
  };
  NodeBytes node{};
  put(node, node_field::kUserName);
  put(node, node_field::kRealName);
  put(node, node_field::kTitle);
  const NodeRecord read_node = DecodeNodeRecord(node);
  EXPECT_EQ(read_node.userName, clean);
  EXPECT_EQ(read_node.realName, clean);
  EXPECT_EQ(read_node.title, clean);

  UserBytes user{};
  put(user, user_field::kHandle);
  put(user, user_field::kLocation);
  put(user, user_field::kAnswers + 2 * user_field::kAnswerWidth);
  const UserRecord read_user = DecodeUserRecord(user);
  EXPECT_EQ(read_user.handle, dirty);
  EXPECT_EQ(EncodeUserRecord(read_user), user);
  const UserRecord shown_user = ShownUser(read_user);
  EXPECT_EQ(shown_user.handle, clean);
  EXPECT_EQ(shown_user.location, clean);
  EXPECT_EQ(shown_user.answers[2], clean);
  UserIndexBytes index{};
  put(index, user_index_field::kRealName);
  EXPECT_EQ(DecodeUserIndexRecord(index).realName, dirty);
  EXPECT_EQ(EncodeUserIndexRecord(DecodeUserIndexRecord(index)), index);

  MessageBytes message{};
  put(message, message_field::kFromName);
  put(message, message_field::kText);
  message[message_field::kType] = MsgSay;
  EXPECT_EQ(DecodeMessageRecord(message).fromName, clean);
  EXPECT_EQ(DecodeMessageRecord(message).text, clean);
  message[message_field::kType] = MsgActTarget;
  EXPECT_EQ(DecodeMessageRecord(message).text, "E]0;xv@0C@i\x9b\x82l");

  NodeInfoRecord info;
  put(info.bytes, node_info_field::kCallerName);
  EXPECT_EQ(info.caller_name(), clean);
}

TEST(RecordFormatTest, UnknownStateWordsReadAsOfflineAndAreKept) {
  // The whole word counts, not its low byte: 0x012C is not 0x2C, and 0x8001 must not pass for 1.
  // The known states end at 7, so 8 is the first unknown one.
  const struct {
    std::uint8_t low, high;
    SessionState read;
  } cases[] = {
      {7, 0, SessionState::SysopChat},     {8, 0, SessionState::Offline},
      {0xFF, 0xFF, SessionState::Offline}, {0x2C, 0x01, SessionState::Offline},
      {1, 0x80, SessionState::Offline},
  };
  for (const auto& c : cases) {
    NodeBytes bytes{};
    bytes[node_field::kState] = c.low;
    bytes[node_field::kState + 1] = c.high;
    const NodeRecord record = DecodeNodeRecord(bytes);
    EXPECT_EQ(record.session_state(), c.read) << int(c.low) << " " << int(c.high);
    // The record keeps the raw word beside its reading, so writing it back does not turn an
    // unknown state into zero.
    EXPECT_EQ(EncodeNodeRecord(record), bytes);
  }
}

TEST(RecordFormatTest, MessageRecordAndHeaderFields) {
  MessageRecord message;
  message.unused = 0xDEADBEEF;
  message.toName = "To";
  message.fromName = "From";
  message.type = MsgEvacuate;
  message.channel = 0x0102;
  message.gender = 2;
  message.text = std::string(193, 't');
  const MessageBytes bytes = EncodeMessageRecord(message);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(Text(bytes, 5, 2), "To");
  EXPECT_EQ(bytes[30], 4);
  EXPECT_EQ(bytes[56], 33);
  EXPECT_EQ(bytes[58], 2);
  EXPECT_EQ(bytes[59], 1);
  EXPECT_EQ(bytes[60], 2);
  EXPECT_EQ(bytes[61], 0);
  EXPECT_EQ(bytes[62], 193);
  EXPECT_EQ(bytes[255], 't');
  EXPECT_EQ(DecodeMessageRecord(bytes), message);
  // Into a record that held another message (a reader's buffer), plain
  // and coloured: every field is replaced, nothing of the old one stays.
  MessageRecord action;
  action.fromName = "Al";
  action.type = MsgActTarget;
  action.text = "@0C@Al@07@ waves";
  for (const MessageRecord& next : {MessageRecord{}, action, message}) {
    MessageRecord reused = message;
    reused.text.insert(0, "longer ");
    DecodeMessageRecordInto(EncodeMessageRecord(next), &reused);
    EXPECT_EQ(reused, next) << next.text;
  }

  MessageHeader header;
  header.nextSlot = 0x01020304;
  header.reserved[0] = 'r';
  const MessageBytes head = EncodeMessageHeader(header);
  EXPECT_EQ(head[0], 4);
  EXPECT_EQ(head[3], 1);
  EXPECT_EQ(head[4], 'r');
  EXPECT_EQ(DecodeMessageHeader(head), header);
  EXPECT_EQ(MsgSay, 1);
  EXPECT_EQ(MsgSplitOff, 31);
  EXPECT_EQ(kLastMessageType, 33);
}

TEST(RecordFormatTest, UserAndIndexRecordFields) {
  UserRecord user;
  user.handle = "H";
  user.realName = "R";
  user.location = std::string(40, 'l');
  user.gender = 1;
  user.preference = 2;
  user.age = 3;
  for (int i = 0; i < kAnswerCount; ++i) {
    // Each answer has its own digit and the full 70 characters, so one that strays into its
    // neighbour is noticed.
    user.answers[i] = std::string(70, static_cast<char>('1' + i));
  }
  user.linesLeft = -1;
  user.lastVisit = {0x0A0B, 86399};
  const UserBytes bytes = EncodeUserRecord(user);
  EXPECT_EQ(Text(bytes, 0, 2), "\x01H");
  EXPECT_EQ(Text(bytes, 26, 2), "\x01R");
  EXPECT_EQ(bytes[52], 40);
  EXPECT_EQ(bytes[93], 1);
  EXPECT_EQ(bytes[94], 2);
  EXPECT_EQ(bytes[95], 3);
  // Answers are 1 + 70 = 71 bytes apart. At 238, (238 - 96) / 71 = 2, so the text there must
  // consist of '3'.
  for (std::size_t at : {96u, 167u, 238u, 309u, 380u}) {
    EXPECT_EQ(bytes[at], 70) << at;
    EXPECT_EQ(bytes[at + 1], '1' + (at - 96) / 71) << at;
  }
  // Minus one is stored as a 16-bit two's complement word, 0xFFFF.
  EXPECT_EQ(bytes[451], 0xFF);
  EXPECT_EQ(bytes[452], 0xFF);
  EXPECT_EQ(bytes[453], 0x0B);
  // The last second of a day, 86399 = 0x1517F, needs more than 16 bits; its low byte 0x7F follows
  // the two-byte day.
  EXPECT_EQ(bytes[455], 86399 & 0xFF);
  EXPECT_EQ(DecodeUserRecord(bytes), user);

  const UserIndexRecord index{"Hh", "Rr", 0x01020304};
  const UserIndexBytes raw = EncodeUserIndexRecord(index);
  EXPECT_EQ(Text(raw, 0, 3), "\x02Hh");
  EXPECT_EQ(Text(raw, 26, 3), "\x02Rr");
  EXPECT_EQ(raw[52], 4);
  EXPECT_EQ(raw[55], 1);
  EXPECT_EQ(DecodeUserIndexRecord(raw), index);
}

TEST(RecordFormatTest, NodeInfoAndStreamSlotBytes) {
  NodeInfoRecord info;
  info.bytes[11] = 3;
  info.bytes[15] = 3;
  info.bytes[16] = 'B';
  info.bytes[17] = 'o';
  info.bytes[18] = 'b';
  info.set_door_status(2);
  info.set_activity(6);
  info.set_paged_by(0x0102);
  info.set_page_flags(0x0A0B0C0D);
  EXPECT_EQ(info.bbs_status(), 3);
  EXPECT_EQ(info.bytes[12], 2);
  EXPECT_EQ(info.bytes[13], 6);
  EXPECT_EQ(info.caller_name(), "Bob");
  // The word at 140 and the long at 142 are both low byte first.
  EXPECT_EQ(info.bytes[140], 2);
  EXPECT_EQ(info.bytes[141], 1);
  EXPECT_EQ(info.bytes[142], 0x0D);
  EXPECT_EQ(info.bytes[145], 0x0A);
  info.bytes[15] = 255;  // never past the record's end
  std::fill(info.bytes.begin() + 16, info.bytes.end(), 'x');
  // The name starts at 16, so a length byte of 255 may yield no more than the rest of the record.
  EXPECT_EQ(info.caller_name().size(), kNodeInfoRecordSize - 16);

  const std::vector<std::uint8_t> slot = EncodeNewStreamSlot(256);
  ASSERT_EQ(slot.size(), 256u);
  EXPECT_EQ(slot[0], 4);
  EXPECT_EQ(slot[1], 0);
  std::array<std::uint8_t, 2> pos{};
  EncodeWritePos(0x0102, pos);
  EXPECT_EQ(pos[0], 2);
  EXPECT_EQ(DecodeWritePos(pos), 0x0102);
}

}  // namespace
}  // namespace nb

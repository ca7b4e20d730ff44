#include "shared/user_format.h"

#include "shared/record_bytes.h"
#include "util/text.h"

namespace nb {

using namespace record;
namespace f = user_field;
namespace x = user_index_field;

UserBytes EncodeUserRecord(const UserRecord& user) {
  // Starts all zero, so a byte that no field sets has a fixed value.
  UserBytes bytes{};
  PutText(bytes, f::kHandle, kUserNameChars, user.handle);
  PutText(bytes, f::kRealName, kUserNameChars, user.realName);
  PutText(bytes, f::kLocation, kLocationChars, user.location);
  PutByte(bytes, f::kGender, user.gender);
  PutByte(bytes, f::kPreference, user.preference);
  PutByte(bytes, f::kAge, user.age);
  for (int i = 0; i < kAnswerCount; ++i) {
    // Answer 2, for example, starts at 96 + 2 * 71 = 238.
    PutText(bytes, f::kAnswers + i * f::kAnswerWidth, kAnswerChars, user.answers[i]);
  }
  PutWord(bytes, f::kLinesLeft, static_cast<std::uint16_t>(user.linesLeft));
  PutStamp(bytes, f::kLastVisit, user.lastVisit);
  return bytes;
}

UserRecord DecodeUserRecord(std::span<const std::uint8_t, kUserRecordSize> bytes) {
  UserRecord user;
  user.handle = GetText(bytes, f::kHandle, kUserNameChars);
  user.realName = GetText(bytes, f::kRealName, kUserNameChars);
  user.location = GetText(bytes, f::kLocation, kLocationChars);
  user.gender = GetByte(bytes, f::kGender);
  user.preference = GetByte(bytes, f::kPreference);
  user.age = GetByte(bytes, f::kAge);
  for (int i = 0; i < kAnswerCount; ++i) {
    user.answers[i] = GetText(bytes, f::kAnswers + i * f::kAnswerWidth, kAnswerChars);
  }
  user.linesLeft = static_cast<std::int16_t>(GetWord(bytes, f::kLinesLeft));
  user.lastVisit = GetStamp(bytes, f::kLastVisit);
  return user;
}

UserIndexBytes EncodeUserIndexRecord(const UserIndexRecord& index) {
  UserIndexBytes bytes{};
  PutText(bytes, x::kHandle, kUserNameChars, index.handle);
  PutText(bytes, x::kRealName, kUserNameChars, index.realName);
  PutLong(bytes, x::kRecordNumber, static_cast<std::uint32_t>(index.recordNumber));
  return bytes;
}

UserIndexRecord DecodeUserIndexRecord(std::span<const std::uint8_t, kUserIndexRecordSize> bytes) {
  UserIndexRecord index;
  index.handle = GetText(bytes, x::kHandle, kUserNameChars);
  index.realName = GetText(bytes, x::kRealName, kUserNameChars);
  index.recordNumber = static_cast<std::int32_t>(GetLong(bytes, x::kRecordNumber));
  return index;
}

UserRecord ShownUser(const UserRecord& stored) {
  UserRecord shown = stored;
  shown.handle = CleanText(stored.handle);
  shown.realName = CleanText(stored.realName);
  shown.location = CleanText(stored.location);
  for (std::string& answer : shown.answers) {
    answer = CleanText(answer);
  }
  return shown;
}

}  // namespace nb

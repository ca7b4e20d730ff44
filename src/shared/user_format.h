// NTRBUSER.DTA, one UserRecord per caller ever seen, and NTRBUSER.IDX, one
// UserIndexRecord per caller; both without header, only ever appended to or
// rewritten in place.
//
// UserRecord (459 bytes; text = length byte + characters):
//   0  handle   (1+25)     93 gender      96 answers: 5 x (1+70) at
//  26  realName (1+25)     94 preference     96, 167, 238, 309, 380
//  52  location (1+40)     95 age        451 linesLeft (int16, -1 no limit)
//                                        453 lastVisit (stamp, 6)
//
// UserIndexRecord (56 bytes):
//   0  handle (1+25)   26 realName (1+25)   52 recordNumber (int32, 0-based)
//
// AddUser serialises appends with an advisory lock on the index's first
// record range, held from counting the records to writing the new ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "util/calendar.h"

namespace nb {

inline constexpr std::size_t kUserRecordSize = 459;
inline constexpr std::size_t kUserIndexRecordSize = 56;
inline constexpr std::size_t kUserNameChars = 25;
inline constexpr std::size_t kLocationChars = 40;
inline constexpr std::size_t kAnswerChars = 70;
inline constexpr int kAnswerCount = 5;

inline constexpr std::uint64_t kUserLockOffset = 0;
inline constexpr std::uint64_t kUserLockLength = kUserIndexRecordSize;

namespace user_field {
inline constexpr std::size_t kHandle = 0;
inline constexpr std::size_t kRealName = kHandle + 1 + kUserNameChars;
inline constexpr std::size_t kLocation = kRealName + 1 + kUserNameChars;
inline constexpr std::size_t kGender = kLocation + 1 + kLocationChars;
inline constexpr std::size_t kPreference = kGender + 1;
inline constexpr std::size_t kAge = kPreference + 1;
inline constexpr std::size_t kAnswers = kAge + 1;
inline constexpr std::size_t kAnswerWidth = 1 + kAnswerChars;
inline constexpr std::size_t kLinesLeft = kAnswers + kAnswerCount * kAnswerWidth;
inline constexpr std::size_t kLastVisit = kLinesLeft + 2;
}  // namespace user_field

namespace user_index_field {
inline constexpr std::size_t kHandle = 0;
inline constexpr std::size_t kRealName = kHandle + 1 + kUserNameChars;
inline constexpr std::size_t kRecordNumber = kRealName + 1 + kUserNameChars;
}  // namespace user_index_field

static_assert(user_field::kRealName == 26 && user_field::kLocation == 52);
static_assert(user_field::kGender == 93 && user_field::kAnswers == 96);
static_assert(user_field::kAnswers + 4 * user_field::kAnswerWidth == 380);
static_assert(user_field::kLinesLeft == 451 && user_field::kLastVisit == 453);
static_assert(user_field::kLastVisit + 6 == kUserRecordSize);
static_assert(user_index_field::kRecordNumber == 52);
static_assert(user_index_field::kRecordNumber + 4 == kUserIndexRecordSize);

using UserBytes = std::array<std::uint8_t, kUserRecordSize>;
using UserIndexBytes = std::array<std::uint8_t, kUserIndexRecordSize>;

// A default UserRecord encodes as 459 zero bytes.
struct UserRecord {
  std::string handle;
  std::string realName;
  std::string location;
  std::uint8_t gender = 0;
  std::uint8_t preference = 0;
  std::uint8_t age = 0;
  std::array<std::string, kAnswerCount> answers;
  std::int16_t linesLeft = 0;
  TimeStamp lastVisit;
  friend bool operator==(const UserRecord&, const UserRecord&) = default;
};

struct UserIndexRecord {
  std::string handle;
  std::string realName;
  std::int32_t recordNumber = 0;
  friend bool operator==(const UserIndexRecord&, const UserIndexRecord&) = default;
};

// Records decode with their texts as stored, any byte kept, so that one
// written back holds what it held: an older door stores a name as the BBS
// wrote it, and finds its caller by it. Texts go to a screen only through
// ShownUser (or CleanText).
UserBytes EncodeUserRecord(const UserRecord& user);
UserRecord DecodeUserRecord(std::span<const std::uint8_t, kUserRecordSize> bytes);
UserIndexBytes EncodeUserIndexRecord(const UserIndexRecord& index);
UserIndexRecord DecodeUserIndexRecord(std::span<const std::uint8_t, kUserIndexRecordSize> bytes);

// The record with every text cleaned (CleanText) for showing.
UserRecord ShownUser(const UserRecord& stored);

}  // namespace nb

#include "bridge/tree_users.h"

#include "config/settings.h"
#include "platform/dos_error.h"
#include "shared/user_format.h"
#include "util/format.h"
#include "util/text.h"

namespace nb {

TreeUsers::TreeUsers(Platform& platform, const Settings& settings)
    : platform_(platform), path_(WithBackslash(settings.dataPath) + "NTRBUSER.IDX") {}

bool TreeUsers::HandleStored(std::string_view name) {
  std::string bytes;
  if (platform_.files().ReadAll(path_, &bytes) != dos::kOk) {
    return false;
  }
  const std::string wanted = UpperCase(name);
  for (std::size_t at = 0; at + kUserIndexRecordSize <= bytes.size(); at += kUserIndexRecordSize) {
    const UserIndexRecord entry =
        DecodeUserIndexRecord(std::span<const std::uint8_t, kUserIndexRecordSize>(
            reinterpret_cast<const std::uint8_t*>(bytes.data() + at), kUserIndexRecordSize));
    if (!entry.handle.empty() && UpperCase(entry.handle) == wanted) {
      return true;
    }
  }
  return false;
}

}  // namespace nb

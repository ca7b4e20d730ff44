// An advisory lock on a byte range of a shared file, held for one critical
// section. Released on every way out, a program stop included; if the
// process dies, the host releases it.
#pragma once

#include <cstdint>

#include "log/stop.h"
#include "platform/dos_error.h"
#include "platform/platform.h"

namespace nb {

class RangeLock {
 public:
  enum class Wait { kUntilFree, kNot };

  // With kUntilFree, blocks until the range is ours; with kNot, takes it
  // only when nobody holds it (see held()). A failure stops the program.
  RangeLock(RandomFile& file, std::uint64_t offset, std::uint64_t length,
            Wait wait = Wait::kUntilFree)
      : file_(file), offset_(offset), length_(length) {
    if (wait == Wait::kUntilFree) {
      CheckIo(file_.Lock(offset_, length_));
      held_ = true;
      return;
    }
    const int code = file_.TryLock(offset_, length_);
    if (code != dos::kLockViolation) {
      CheckIo(code);
      held_ = true;
    }
  }
  ~RangeLock() {
    if (held_) {
      (void)file_.Unlock(offset_, length_);
    }
  }
  // Releases the lock, stopping the program when that fails.
  void Release() {
    if (held_) {
      held_ = false;
      CheckIo(file_.Unlock(offset_, length_));
    }
  }

  // False when another open file held the range (Wait::kNot).
  bool held() const { return held_; }

  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

 private:
  RandomFile& file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  bool held_ = false;
};

}  // namespace nb

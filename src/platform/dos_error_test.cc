/*
 * Checks the errno translation by table and the disk-failure test by lists of codes on both sides
 * of the line.
 */
#include "platform/dos_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace nb::dos {
namespace {

TEST(DosCodeFromErrnoTest, TranslatesHostErrors) {
  struct Case {
    int err;
    bool writing;
    int code;
  };
  // EIO and EINVAL appear with both values of `writing`, as they reach the default case: 100 for
  // reading, 101 for writing.
  const Case cases[] = {
      {0, false, kOk},
      {ENOENT, false, kFileNotFound},
      {ENOTDIR, false, kPathNotFound},
      {EACCES, false, kAccessDenied},
      {EPERM, true, kAccessDenied},
      {EISDIR, false, kAccessDenied},
      {EIO, false, kReadFault},
      {EIO, true, kWriteFault},
      {ENOSPC, true, kWriteFault},
      {EDQUOT, true, kWriteFault},
      {EROFS, true, kWriteProtected},
      {EMFILE, false, kTooManyOpenFiles},
      {EINVAL, false, kReadFault},
      {EINVAL, true, kWriteFault},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosCodeFromErrno(c.err, c.writing), c.code) << "errno " << c.err;
  }
}

TEST(IsDiskErrorCodeTest, OnlyDiskFailures) {
  // Plain numbers instead of the constants, so changing a constant's value fails here.
  for (int code : {100, 101, 150, 152, 156, 157, 158}) {
    EXPECT_TRUE(IsDiskErrorCode(code)) << code;
  }
  // Includes close neighbours such as 99, 102, 151 and 153, which a range check would let through.
  for (int code : {0, 2, 3, 4, 5, 99, 102, 151, 153, 255}) {
    EXPECT_FALSE(IsDiskErrorCode(code)) << code;
  }
}

}  // namespace
}  // namespace nb::dos

// The DOS error codes that file failures are reported as. Every host error
// is translated to one of these in one place (DosCodeFromErrno).
#pragma once

namespace nb::dos {

inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kLockViolation = 33;  // a range another open file has locked
inline constexpr int kFileExists = 80;
inline constexpr int kReadFault = 100;       // read failure or reading past the end
inline constexpr int kWriteFault = 101;      // write failure or full disk
inline constexpr int kWriteProtected = 150;  // read-only file system
inline constexpr int kDriveNotReady = 152;
inline constexpr int kSeekError = 156;
inline constexpr int kUnknownMedia = 157;
inline constexpr int kSectorNotFound = 158;

// Translates an errno value to the DOS code above. `writing` picks 101
// instead of 100 for generic I/O failures.
int DosCodeFromErrno(int err, bool writing);

// True for the codes that mean the disk itself failed.
bool IsDiskErrorCode(int code);

}  // namespace nb::dos

/*
 * Maps errno values onto the smaller set of DOS codes and tells which of those codes count as disk
 * failures. The two switches are separate, so a new code has to be considered in both.
 */
#include "platform/dos_error.h"

#include <cerrno>

namespace nb::dos {

int DosCodeFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EEXIST:
      return kFileExists;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EROFS:
      return kWriteProtected;
    // Gives 101 even when `writing` is false; the flag matters only in the default case.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kWriteFault;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    default:
      // EIO and everything without a closer DOS meaning: the operation
      // itself failed.
      return writing ? kWriteFault : kReadFault;
  }
}

// A full disk counts too, since ENOSPC becomes kWriteFault, while kAccessDenied does not.
bool IsDiskErrorCode(int code) {
  switch (code) {
    case kReadFault:
    case kWriteFault:
    case kWriteProtected:
    case kDriveNotReady:
    case kSeekError:
    case kUnknownMedia:
    case kSectorNotFound:
      return true;
    default:
      return false;
  }
}

}  // namespace nb::dos

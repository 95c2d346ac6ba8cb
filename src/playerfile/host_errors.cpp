/*
 * Turns a host errno into the 16-bit failure code reported for it: device errors are worked out
 * from their number, the others are looked up in a switch, and unlisted ones keep their number.
 */
#include "playerfile/host_errors.h"

#include <cerrno>

#include "console/failure.h"

namespace playerfile {

namespace {

bool IsDeviceError(int hostError) {
  switch (hostError) {
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint16_t FailureCodeForHostError(int hostError) {
  namespace codes = console::codes;
  if (IsDeviceError(hostError)) {
    // The mask keeps the offset within 0 to 31: on Linux ENOMEDIUM is 123, which leaves 27, so the
    // code is 150 + 27 = 177.
    return static_cast<std::uint16_t>(codes::DeviceBase + (hostError & 31));
  }
  switch (hostError) {
    case ENOENT:
      return codes::FileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return codes::PathNotFound;
    case EMFILE:
    case ENFILE:
      return codes::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ESPIPE:  // a pipe, a FIFO, a socket or a terminal: no file of records
      return codes::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return codes::DiskWrite;
    default:
      return static_cast<std::uint16_t>(hostError);
  }
}

}  // namespace playerfile

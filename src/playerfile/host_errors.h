#pragma once

#include <cstdint>

namespace playerfile {

// The failure code reported for a host error number, the one table for every
// player file operation:
//   ENOENT                                   -> 2   file not found
//   ENOTDIR, ELOOP, ENAMETOOLONG             -> 3   path not found
//   EMFILE, ENFILE                           -> 4   too many open files
//   EACCES, EPERM, EROFS, EISDIR, ETXTBSY,
//   ESPIPE (no file that can be sought)      -> 5   access denied
//   ENOSPC, EDQUOT, EFBIG                    -> 101 disk write error
//   EIO, ENXIO, ENODEV, ENOMEDIUM            -> 150 + (n AND 31) device error
//   anything else                            -> n itself
// Short transfers (100, 101) and a file not open (103) carry no host error
// and are recorded by the player file itself.
std::uint16_t FailureCodeForHostError(int hostError);

}  // namespace playerfile

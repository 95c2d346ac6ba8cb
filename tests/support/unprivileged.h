#pragma once

// Dropping root for good, so that a file's permissions hold for a program a
// test starts even when the tests run as root (root may write a read-only
// file). Shared by the launchers of the end-to-end tests.

#include <errno.h>
#include <grp.h>
#include <unistd.h>

namespace testsupport {

inline constexpr uid_t Nobody = 65534;
inline constexpr gid_t NoGroup = 65534;

// As root: becomes Nobody, and checks root cannot be taken back (a uid that
// could would not make the test honest). Not root: nothing to drop. False
// when it could not be done; errno then says why.
inline bool DropRootForGood() {
  if (::geteuid() != 0) return true;
  if (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0) {
    return false;
  }
  if (::setuid(0) == 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

}  // namespace testsupport

#pragma once

// Running a program as an unprivileged user, so that a file's permissions
// hold for it even when the tests run as root (root may write a read-only
// file). Every test that needs it goes through AsUnprivilegedUser; the
// run_unprivileged launcher it puts in front drops root with DropRootForGood.

#include <errno.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>

namespace testsupport {

struct LaunchOptions;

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

// A copy of `program` in `dir` that every user may run. The build tree may
// lie in a folder only its owner can enter (a home folder, a mktemp -d
// folder), or have been built under a umask that keeps others out.
std::filesystem::path ReachableCopy(const std::filesystem::path& program,
                                    const std::filesystem::path& dir);

// The same launch run as Nobody when the tests run as root (as the user who
// runs them otherwise): run_unprivileged in front, the program a reachable
// copy in `dir`. `dir` must be open to Nobody, as a scratch folder is; a
// program the first one starts in turn must be given as a ReachableCopy too.
// Throws std::runtime_error when Nobody cannot reach `dir`.
LaunchOptions AsUnprivilegedUser(LaunchOptions options, const std::filesystem::path& dir);

}  // namespace testsupport

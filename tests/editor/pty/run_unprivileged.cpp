// Runs a program as an unprivileged user, so that a file's permissions hold
// for it even when the tests run as root (root may write a read-only file).
// Usage: run_unprivileged PROGRAM [ARGUMENTS...]. Not root: runs it as is.

#include <grp.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
// Distinct from every status the editor ends with.
constexpr int CannotDropPrivileges = 250;
constexpr int CannotRun = 251;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: run_unprivileged PROGRAM [ARGUMENTS...]\n", stderr);
    return CannotRun;
  }
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0) {
      std::perror("run_unprivileged: dropping privileges");
      return CannotDropPrivileges;
    }
    // A uid that can be taken back would not make the test honest.
    if (::setuid(0) == 0) {
      std::fputs("run_unprivileged: root could be regained\n", stderr);
      return CannotDropPrivileges;
    }
  }
  ::execv(argv[1], argv + 1);
  std::perror("run_unprivileged: exec");
  return CannotRun;
}

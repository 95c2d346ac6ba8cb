// Runs a program as an unprivileged user, so that a file's permissions hold
// for it even when the tests run as root (root may write a read-only file).
// Usage: run_unprivileged PROGRAM [ARGUMENTS...]. Not root: runs it as is.
// Tests reach it through AsUnprivilegedUser, which also puts the program
// where that user can run it.

#include <unistd.h>

#include <cstdio>

#include "support/unprivileged.h"

namespace {

// Distinct from every status the editor ends with.
constexpr int CannotDropPrivileges = 250;
constexpr int CannotRun = 251;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: run_unprivileged PROGRAM [ARGUMENTS...]\n", stderr);
    return CannotRun;
  }
  if (!testsupport::DropRootForGood()) {
    std::perror("run_unprivileged: dropping privileges");
    return CannotDropPrivileges;
  }
  ::execv(argv[1], argv + 1);
  std::perror("run_unprivileged: exec");
  return CannotRun;
}

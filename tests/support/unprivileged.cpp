/*
 * Turns a launch into one of the launcher, which then executes a copy of the program from a folder
 * checked, for root, to be open to Nobody all the way down.
 */
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/pty_session.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Whether Nobody may pass through every folder down to `dir`: it owns none
// of them, so only the bits for others count.
bool NobodyCanEnter(const fs::path& dir) {
  for (fs::path folder = fs::absolute(dir);; folder = folder.parent_path()) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    // Tested after the stat, so "/" is checked too; it is its own parent, so the walk would not
    // end without this.
    if (folder == folder.root_path()) return true;
  }
}

}  // namespace

fs::path ReachableCopy(const fs::path& program, const fs::path& dir) {
  const fs::path copy = dir / program.filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  // Replaces the mode with 0755, whatever the source's mode or the umask left.
  fs::permissions(copy,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  return copy;
}

LaunchOptions AsUnprivilegedUser(LaunchOptions options, const fs::path& dir) {
  if (::geteuid() == 0 && !NobodyCanEnter(dir)) {
    throw std::runtime_error("user " + std::to_string(Nobody) + " cannot enter " + dir.string() +
                             " (or a folder above it), so cannot be run from there");
  }
  // Must come before Program is overwritten: "/b/ed" with "x" and `dir` "/t" becomes the launcher
  // with "/t/ed" "x".
  options.Arguments.insert(options.Arguments.begin(), ReachableCopy(options.Program, dir).string());
  options.Program = RUN_UNPRIVILEGED_PATH;
  return options;
}

}  // namespace testsupport

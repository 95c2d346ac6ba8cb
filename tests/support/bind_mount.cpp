#include "support/bind_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A mount that has not come up by then will not (a sanitizer build and a
// loaded machine included).
constexpr auto MountWait = 10s;
constexpr auto EndWait = 5s;

// The mount table's form of a path: blanks, tabs, line ends and
// backslashes as three octal digits after a backslash.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string Drained(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Whether the child has ended by the deadline.
bool EndedBy(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

bool IsMountPoint(const fs::path& folder) {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(folder, error);
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && fs::path(Unescaped(point)) == wanted) {
      return true;
    }
  }
  return false;
}

BindMount::BindMount(const fs::path& backing, const fs::path& mountPoint)
    : mountPoint_(mountPoint) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    unavailable_ = errno == ENOENT ? "/dev/fuse is missing (no FUSE in this system or container)"
                                   : "/dev/fuse cannot be opened by this user: " +
                                         std::string(std::strerror(errno));
    return;
  }
  const std::optional<fs::path> bindfs = FindProgram("bindfs");
  if (!bindfs) {
    unavailable_ = "bindfs is not installed (scripts/install-packages.sh installs it)";
    return;
  }
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    unavailable_ = "no pipe for bindfs's messages";
    return;
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // bindfs unmounts as it ends on SIGTERM: a test that dies leaves no
    // mount behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(errors[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    const std::string program = bindfs->string();
    const std::string from = backing.string();
    const std::string to = mountPoint.string();
    ::execl(program.c_str(), "bindfs", "-f", from.c_str(), to.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(errors[1]);
  if (pid_ < 0) {
    ::close(errors[0]);
    unavailable_ = "cannot start bindfs";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + MountWait;
  int status = 0;
  while (!IsMountPoint(mountPoint)) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      unavailable_ = "bindfs could not mount " + mountPoint.string() + ": " + Drained(errors[0]);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Unmount();
      unavailable_ = "bindfs did not mount " + mountPoint.string() + " within 10 s";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  ::close(errors[0]);
}

BindMount::~BindMount() { Unmount(); }

void BindMount::Unmount() {
  if (pid_ < 0) return;
  // Lazily: a handle some program still holds cannot keep the mount up.
  const std::optional<fs::path> fusermount = FindProgram("fusermount3");
  if (IsMountPoint(mountPoint_) &&
      (!fusermount ||
       RunProgram({fusermount->string(), "-u", "-z", mountPoint_.string()}).Status != 0)) {
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  int status = 0;
  if (!EndedBy(pid_, std::chrono::steady_clock::now() + EndWait, status)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace testsupport

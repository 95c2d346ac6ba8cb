#pragma once

// Another process that locks a range of the player file, as the game or a
// second editor would: a child that takes the lock, says so, and holds it
// until it is told to let go (or for a while, if given), then ends.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace playerfile::testing {

class OtherLocker {
 public:
  // `type` F_WRLCK (a writer) or F_RDLCK (a reader).
  OtherLocker(const char* name, std::int64_t offset, std::size_t count,
              std::chrono::milliseconds hold = std::chrono::milliseconds::max(),
              short type = F_WRLCK) {
    int locked[2];
    int go[2];
    // Close-on-exec: a program started meanwhile must not keep the go pipe open.
    if (::pipe2(locked, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(locked[0]);
      ::close(go[1]);
      const int fd = ::open(name, O_RDWR);
      flock range{};
      range.l_type = type;
      range.l_whence = SEEK_SET;
      range.l_start = static_cast<off_t>(offset);
      range.l_len = static_cast<off_t>(count);
      if (fd < 0 || ::fcntl(fd, F_SETLK, &range) != 0) ::_exit(1);
      if (::write(locked[1], "L", 1) != 1) ::_exit(1);
      if (hold != std::chrono::milliseconds::max()) {
        std::this_thread::sleep_for(hold);
      } else {
        char byte;
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
      }
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    held_ = ::read(locked[0], &byte, 1) == 1;
    ::close(locked[0]);
  }
  ~OtherLocker() { LetGo(); }
  OtherLocker(const OtherLocker&) = delete;
  OtherLocker& operator=(const OtherLocker&) = delete;

  bool Held() const { return held_; }

  // Tells the child to let go, and waits until it has (it has ended).
  void LetGo() {
    if (pid_ < 0) return;
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

}  // namespace playerfile::testing

#include "playerfile/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace playerfile {

namespace {

// While another program holds a lock, it is tried again after a pause that
// starts short (a game writing one record lets go within microseconds) and
// grows to a bound, so a long wait costs few calls.
constexpr std::chrono::milliseconds FirstLockPause{1};
constexpr std::chrono::milliseconds LongestLockPause{20};

flock RangeOf(short type, std::int64_t offset, std::size_t count) {
  flock range{};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(count);
  return range;
}

// Open gives ENXIO for a socket as for a device with no driver behind it;
// only the second is a fault of the device.
bool IsSocket(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0 && S_ISSOCK(info.st_mode);
}

class PosixFileOps final : public FileOps {
 public:
  FileResult Open(const char* name, Access access) override {
    // Never O_CREAT: the editor works on the game's file and must not make one.
    int mode = O_RDWR;
    if (access == Access::ReadOnly) mode = O_RDONLY;
    // Non-blocking changes nothing for a file or a disk; a FIFO is opened at
    // once, for Seekable to refuse.
    if (access == Access::ReadRecords) mode = O_RDONLY | O_NONBLOCK;
    for (;;) {
      const int fd = ::open(name, mode | O_CLOEXEC);
      if (fd >= 0) return {fd, 0};
      if (errno == ENXIO && IsSocket(name)) return {-1, ESPIPE};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult Seekable(int handle) override {
    if (::lseek(handle, 0, SEEK_CUR) < 0) return {-1, errno};
    return {0, 0};
  }

  FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = ::read(handle, buffer, count);
      if (n >= 0) return {n, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    for (;;) {
      const ssize_t n = ::pread(handle, buffer, count, static_cast<off_t>(offset));
      if (n >= 0) return {n, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    for (;;) {
      const ssize_t n = ::pwrite(handle, data, count, static_cast<off_t>(offset));
      if (n >= 0) return {n, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult Length(int handle) override {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return {-1, errno};
    return {static_cast<std::int64_t>(info.st_size), 0};
  }

  FileResult Sync(int handle) override {
    // A failed sync is never tried again: after an I/O error the host may
    // already have dropped the data, and a second sync would report success.
    for (;;) {
      if (::fdatasync(handle) == 0) return {0, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult Lock(int handle, std::int64_t offset, std::size_t count,
                  int waitMilliseconds) override {
    using Clock = std::chrono::steady_clock;
    // Never the blocking form of the call: a program that never lets go
    // would hold the editor for ever, and a signal could not cut it short
    // without a timer of its own.
    flock range = RangeOf(F_WRLCK, offset, count);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    std::chrono::nanoseconds pause = FirstLockPause;
    for (;;) {
      if (::fcntl(handle, F_SETLK, &range) == 0) return {0, 0};
      // Either number means another program holds the range.
      if (errno != EAGAIN && errno != EACCES) return {-1, errno};
      const std::chrono::nanoseconds left = deadline - Clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return {-1, EAGAIN};
      const std::chrono::nanoseconds step = std::min(pause, left);
      const std::chrono::seconds whole = std::chrono::duration_cast<std::chrono::seconds>(step);
      const timespec sleep{static_cast<std::time_t>(whole.count()),
                           static_cast<long>((step - whole).count())};
      // A signal (the break key, a resize, a stop and continue) ends the
      // wait: the editor goes on at once rather than sit out the rest.
      if (::nanosleep(&sleep, nullptr) != 0) return {-1, EINTR};
      pause = std::min<std::chrono::nanoseconds>(pause * 2, LongestLockPause);
    }
  }

  FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    flock range = RangeOf(F_UNLCK, offset, count);
    if (::fcntl(handle, F_SETLK, &range) != 0) return {-1, errno};
    return {0, 0};
  }

  FileResult Close(int handle) override {
    // On Linux the handle is gone even when close reports EINTR; closing
    // again could hit a handle opened meanwhile, so EINTR counts as done.
    if (::close(handle) != 0 && errno != EINTR) return {-1, errno};
    return {0, 0};
  }
};

}  // namespace

FileOps& HostFileOps() {
  // Stateless: one shared instance serves every player file.
  static PosixFileOps ops;
  return ops;
}

}  // namespace playerfile

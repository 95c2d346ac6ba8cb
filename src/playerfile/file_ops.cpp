#include "playerfile/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace playerfile {

namespace {

class PosixFileOps final : public FileOps {
 public:
  FileResult Open(const char* name, Access access) override {
    // Never O_CREAT: the editor works on the game's file and must not make one.
    const int mode = access == Access::ReadOnly ? O_RDONLY : O_RDWR;
    for (;;) {
      const int fd = ::open(name, mode | O_CLOEXEC);
      if (fd >= 0) return {fd, 0};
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

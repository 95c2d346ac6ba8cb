#pragma once

// A lock that the test process holds on a range of the player file (all of
// it unless told), as another program holding it while it writes (a write
// lock) or reads (a shared one, which keeps writers out and lets readers in):
// the lock of a handle of its own (an open file description's lock), so no
// other handle the test opens and closes on the file can let it go. What
// the holder reads and writes meanwhile goes through that handle.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace playerfile::testing {

class HeldLock {
 public:
  enum class Kind { Write, Shared };

  explicit HeldLock(const std::filesystem::path& file, off_t offset = 0, off_t length = 0,
                    Kind kind = Kind::Write)
      : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    flock range{};
    range.l_type = kind == Kind::Shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;  // 0: to the end, however long the file grows
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &range) == 0;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool Held() const { return held_; }
  std::vector<std::uint8_t> Contents() const {
    std::vector<std::uint8_t> bytes(64 * 1024);
    const ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
  bool Write(std::size_t offset, const std::vector<std::uint8_t>& bytes) const {
    return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes.size());
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace playerfile::testing

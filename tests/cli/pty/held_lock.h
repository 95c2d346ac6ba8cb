#pragma once

// Another program's lock on a player file, held by the test while the real
// binary runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "editor/player_image.h"

namespace cli::testing {

// Another program's lock on the whole file, as the editor or a second batch
// takes it (an open file description's own lock: closing other handles to
// the file in this test cannot let it go). A shared one, as a reader takes
// it, keeps writers out and lets other readers in.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& file, bool shared = false)
      : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    flock lock{};
    lock.l_type = shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~HeldLock() { Release(); }
  // What the lock's holder writes meanwhile.
  void Write(std::int64_t offset, const editor::testing::Bytes& bytes) {
    EXPECT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace cli::testing

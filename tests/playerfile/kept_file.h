#pragma once

// A file's bytes through a handle opened before it lost its name: what a
// program that kept the file open would still write into.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace playerfile::testing {

class KeptFile {
 public:
  explicit KeptFile(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~KeptFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  std::vector<std::uint8_t> Contents() const {
    std::vector<std::uint8_t> bytes(64 * 1024);
    const ssize_t n = fd_ < 0 ? -1 : ::pread(fd_, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

 private:
  int fd_;
};

}  // namespace playerfile::testing

#include "cli/output_stream.h"

#include <unistd.h>

#include <cerrno>

namespace cli {

OutputStream::OutputStream(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  buffer_.reserve(capacity_ + capacity_ / 4);
}

bool OutputStream::Flush() {
  std::size_t written = 0;
  while (error_ == 0 && written < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error_ = errno;
    } else if (n == 0) {
      // A descriptor that takes nothing would keep us here for ever.
      error_ = EIO;
    }
  }
  buffer_.clear();
  return error_ == 0;
}

}  // namespace cli

#include "cli/output_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal_text.h"

namespace cli {

OutputStream::OutputStream(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), terminal_(console::TerminalCodeset(fd)) {
  buffer_.reserve(capacity_ + capacity_ / 4);
}

bool OutputStream::Flush() {
  if (!terminal_) {
    WriteOut(buffer_);
  } else {
    converted_.clear();
    console::AppendTerminalText(converted_, buffer_, *terminal_);
    WriteOut(converted_);
  }
  buffer_.clear();
  return error_ == 0;
}

void OutputStream::WriteOut(std::string_view bytes) {
  while (error_ == 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Non-blocking from whoever shares the descriptor: it drains in time.
      pollfd out{fd_, POLLOUT, 0};
      if (::poll(&out, 1, -1) < 0 && errno != EINTR) error_ = errno;
    } else if (n < 0 && errno != EINTR) {
      error_ = errno;
    } else if (n == 0) {
      // A descriptor that takes nothing would keep us here for ever.
      error_ = EIO;
    }
  }
}

}  // namespace cli

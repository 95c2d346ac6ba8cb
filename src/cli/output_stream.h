#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/codeset.h"

namespace cli {

// Text for a file descriptor (standard output), gathered and written in
// large pieces. The text is UTF-8, and goes out so to a file or a pipe; to
// a terminal it goes out in the terminal's character set (see
// console/terminal_text.h), decided once, when the stream is made. The
// first write that fails stops it: what follows is dropped, and Error()
// tells why. A descriptor that would block (made non-blocking by whoever
// shares it) is waited for.
class OutputStream {
 public:
  explicit OutputStream(int fd, std::size_t capacity = 64 * 1024);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Room to append to directly, whole characters at a time; Commit() when
  // done with it.
  std::string& Buffer() { return buffer_; }
  // Writes the buffer out once it holds a capacity's worth.
  void Commit() {
    if (buffer_.size() >= capacity_) Flush();
  }
  void Write(std::string_view text) {
    buffer_ += text;
    Commit();
  }
  // Everything gathered so far; false once a write has failed.
  bool Flush();
  // The host's error number of the failed write; 0 while none has.
  int Error() const { return error_; }

 private:
  void WriteOut(std::string_view bytes);

  int fd_;
  std::size_t capacity_;
  std::string buffer_;
  // The terminal's set, where the descriptor is a terminal.
  std::optional<console::Codeset> terminal_;
  // The buffer in that set, on its way out.
  std::string converted_;
  int error_ = 0;
};

}  // namespace cli

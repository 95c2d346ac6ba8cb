#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Text for a file descriptor (standard output), gathered and written in
// large pieces. The first write that fails stops it: what follows is
// dropped, and Error() tells why.
class OutputStream {
 public:
  explicit OutputStream(int fd, std::size_t capacity = 64 * 1024);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Room to append to directly; Commit() when done with it.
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
  int fd_;
  std::size_t capacity_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace cli

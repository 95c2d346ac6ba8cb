#include "cli/output_stream.h"

#include "console/terminal_text.h"
#include "console/whole_write.h"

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
  if (error_ == 0) error_ = console::WriteWhole(fd_, bytes);
}

}  // namespace cli

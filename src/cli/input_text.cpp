#include "cli/input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

namespace {

constexpr std::size_t SmallestRead = 64 * 1024;

int ReadAll(int fd, std::string& text) {
  // A file says how large it is: room for all of it, and one byte to see
  // the end, in one allocation.
  struct stat info {};
  std::size_t room = SmallestRead;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    room = static_cast<std::size_t>(info.st_size) + 1;
  }
  text.resize(room);
  std::size_t held = 0;
  for (;;) {
    if (held == text.size()) text.resize(text.size() * 2);
    const ssize_t n = ::read(fd, text.data() + held, text.size() - held);
    if (n > 0) {
      held += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      text.clear();
      return errno;
    }
  }
  text.resize(held);
  return 0;
}

}  // namespace

InputText ReadInputText(const std::string& name) {
  InputText input;
  if (name == "-") {
    input.Error = ReadAll(STDIN_FILENO, input.Text);
    return input;
  }
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    input.Error = errno;
    return input;
  }
  input.Error = ReadAll(fd, input.Text);
  ::close(fd);
  return input;
}

}  // namespace cli

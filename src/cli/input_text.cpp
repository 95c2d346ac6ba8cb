#include "cli/input_text.h"

#include <unistd.h>

namespace cli {

namespace {

constexpr std::size_t SmallestRead = 64 * 1024;

int ReadAll(playerfile::FileOps& files, int fd, std::string& text) {
  // A file that says how large it is gets room for all of it, and one byte
  // to see the end, in one allocation.
  const playerfile::FileResult length = files.Length(fd);
  std::size_t room = SmallestRead;
  if (length.Error == 0 && length.Value > 0) room = static_cast<std::size_t>(length.Value) + 1;
  text.resize(room);
  std::size_t held = 0;
  for (;;) {
    if (held == text.size()) text.resize(text.size() * 2);
    const playerfile::FileResult read =
        files.Read(fd, reinterpret_cast<std::uint8_t*>(text.data()) + held, text.size() - held);
    if (read.Error != 0) {
      text.clear();
      return read.Error;
    }
    if (read.Value == 0) break;
    held += static_cast<std::size_t>(read.Value);
  }
  text.resize(held);
  return 0;
}

}  // namespace

InputText ReadInputText(playerfile::FileOps& files, const std::string& name) {
  InputText input;
  if (name == "-") {
    input.Error = ReadAll(files, STDIN_FILENO, input.Text);
    return input;
  }
  const playerfile::FileResult opened = files.Open(name.c_str(), playerfile::Access::ReadOnly);
  if (opened.Error != 0) {
    input.Error = opened.Error;
    return input;
  }
  const int fd = static_cast<int>(opened.Value);
  input.Error = ReadAll(files, fd, input.Text);
  files.Close(fd);
  return input;
}

}  // namespace cli

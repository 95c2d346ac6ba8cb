#include "cli/input_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace cli {

namespace {

constexpr std::size_t SmallestRead = 64 * 1024;

void ReadAll(playerfile::FileOps& files, int fd, std::size_t most, InputText& input) {
  std::string& text = input.Text;
  // A file that says how large it is gets room for all of it, and one byte
  // to see the end, in one allocation.
  const playerfile::FileResult length = files.Length(fd);
  if (length.Error == 0 && length.Value > 0 && static_cast<std::uint64_t>(length.Value) > most) {
    input.TooLarge = true;
    return;
  }
  std::size_t room = SmallestRead;
  if (length.Error == 0 && length.Value > 0) room = static_cast<std::size_t>(length.Value) + 1;
  // One byte past the most tells a text that is too large.
  const std::size_t largest = most + 1;
  text.resize(std::min(room, largest));
  std::size_t held = 0;
  for (;;) {
    if (held == text.size()) {
      if (held == largest) {
        text.clear();
        input.TooLarge = true;
        return;
      }
      text.resize(std::min(text.size() * 2, largest));
    }
    const playerfile::FileResult read =
        files.Read(fd, reinterpret_cast<std::uint8_t*>(text.data()) + held, text.size() - held);
    if (read.Error != 0) {
      text.clear();
      input.Error = read.Error;
      return;
    }
    if (read.Value == 0) break;
    held += static_cast<std::size_t>(read.Value);
  }
  text.resize(held);
}

}  // namespace

InputText ReadInputText(playerfile::FileOps& files, const std::string& name, std::size_t most) {
  InputText input;
  if (name == "-") {
    ReadAll(files, STDIN_FILENO, most, input);
    return input;
  }
  const playerfile::FileResult opened = files.Open(name.c_str(), playerfile::Access::ReadOnly);
  if (opened.Error != 0) {
    input.Error = opened.Error;
    return input;
  }
  const int fd = static_cast<int>(opened.Value);
  ReadAll(files, fd, most, input);
  files.Close(fd);
  return input;
}

}  // namespace cli

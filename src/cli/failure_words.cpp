#include "cli/failure_words.h"

#include <cerrno>
#include <cstring>

#include "cli/messages.h"
#include "console/failure.h"

namespace cli {

namespace codes = console::codes;

std::string FailureCause(std::uint16_t code, int hostError) {
  // The system would say "Illegal seek", which tells an operator nothing.
  if (hostError == ESPIPE) return "not a file of records (a pipe, a FIFO, a socket or a terminal)";
  if (hostError != 0) return std::strerror(hostError);
  switch (code) {
    case codes::TooManyOpenFiles:
      return std::strerror(EMFILE);
    case codes::DiskRead:
      return "fewer than 95 bytes could be read: the file is empty, cut short, or holds no "
             "such player";
    case codes::DiskWrite:
      return "fewer than 95 bytes could be written";
    case codes::FileNotOpen:
      return "the file is not open";
    case codes::NoTerminal:
      return "no terminal to draw on and read the keys from";
    case codes::InvalidNumber:
      return "the value typed is not a number";
    case codes::TerminalLost:
      return "the terminal went away";
    case codes::RangeCheck:
      return "a value does not fit its 16-bit field, or the file holds more than 32768 players";
    default:
      return "run-time error " + std::to_string(code & 0xFF);
  }
}

bool IsFileFailure(std::uint16_t code, int hostError) {
  // The file's own short transfers carry no host error; everything else the
  // file fails with does.
  return hostError != 0 || code == codes::DiskRead || code == codes::DiskWrite ||
         code == codes::FileNotOpen;
}

std::string FailureLine(std::string_view fileName, std::uint16_t code, int hostError) {
  const std::string cause = FailureCause(code, hostError);
  if (!IsFileFailure(code, hostError)) return ErrorLine(cause);
  return ErrorLine(std::string(fileName) + ": " + cause);
}

}  // namespace cli

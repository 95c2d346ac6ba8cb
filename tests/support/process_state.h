#pragma once

// What the system shows of a running process (/proc): what a test waits on
// instead of a sleep, to know a program has come to the point it is to be
// met at.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace testsupport {

// The state letter of a process in /proc ('T' stopped, 'S' sleeping, ...).
inline char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
}

// Whether the process is asleep: blocked in a call, waiting for something
// (its state in /proc is 'S').
inline bool Asleep(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // "State:", a tab, the letter.
    if (line.starts_with("State:")) return line.size() > 7 && line[7] == 'S';
  }
  return false;
}

// Whether one of the process's handles is open on `file` (by the name it
// was opened by).
inline bool HoldsOpen(pid_t pid, const std::filesystem::path& file) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == file) return true;
  }
  return false;
}

// A program waiting out another program's lock holds the file open and
// sleeps between its tries: it does nothing else.
inline bool AsleepWithTheFileOpen(pid_t pid, const std::filesystem::path& file) {
  return HoldsOpen(pid, file) && Asleep(pid);
}

}  // namespace testsupport

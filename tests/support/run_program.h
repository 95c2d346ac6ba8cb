#pragma once

// Other programs the tests need (a FUSE file system, the cluster's own
// tools), looked up and run to their end.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A program's path, looked up in PATH as a shell would (and in the system's
// own folders, where a plain user's PATH may not lead).
std::optional<std::filesystem::path> FindProgram(std::string_view name);

// What a program run to its end did.
struct ProgramRun {
  // Its exit status; -1 when it could not be run or was ended by a signal.
  int Status = -1;
  // What it wrote to standard output and standard error, in one.
  std::string Output;
};

// Runs argv[0] (a path) with the arguments, standard input from /dev/null,
// and waits for it.
ProgramRun RunProgram(const std::vector<std::string>& argv);

}  // namespace testsupport

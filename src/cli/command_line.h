#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "playerfile/player_file.h"

namespace cli {

// What the command line asks for.
enum class Action {
  Edit,     // the editor on the file
  List,     // every player of the file to standard output, no editor
  Help,     // the usage text
  Version,  // the version line
};

struct CommandLine {
  Action What = Action::Edit;
  // The player file; the game's own name in the working directory unless an
  // operand names another.
  std::string FileName = playerfile::PlayerFile::DefaultFileName;
  // The player the editor shows first.
  std::int16_t StartPlayer = 0;
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// A command line that cannot be run: one line saying why, without the
// program's name or a line end.
struct UsageError {
  std::string Message;
  friend bool operator==(const UsageError&, const UsageError&) = default;
};

// Reads the arguments (argv[1] onwards; argv itself is left as it is).
// --help and --version answer whatever else the line holds; otherwise any
// fault of the line is a usage error, and the first one found is reported.
std::variant<CommandLine, UsageError> ParseCommandLine(int argc, const char* const* argv);

// What --help prints, line ends included.
std::string_view UsageText();
// What --version prints: "playeredit " and the version, then a line end.
std::string VersionText();

// The line standard error gets for a usage error: the program's name, the
// problem and where to look, then a line end.
std::string UsageErrorLine(const UsageError& error);

}  // namespace cli

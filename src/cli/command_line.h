#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "miners/field_value.h"
#include "playerfile/player_file.h"

namespace cli {

// What the command line asks for.
enum class Action {
  Edit,     // the editor on the file
  List,     // the players of the file to standard output, no editor
  Set,      // values given on the line, set in players of the file
  Apply,    // the values of a table set in the players it names
  Check,    // the file's problems told, nothing written
  History,  // the journal's changes to standard output
  Undo,     // a change of the journal put back
  Help,     // the usage text
  Version,  // the version line
};

struct CommandLine {
  Action What = Action::Edit;
  // The player file; the game's own name in the working directory unless an
  // operand names another.
  std::string FileName = playerfile::PlayerFile::DefaultFileName;
  // The player named: the one the editor shows first (player 0 without),
  // the one the listing lists alone, the one the values are set in; from 0
  // to HighestPlayer (player_number.h), and for the editor to 32767.
  std::optional<std::int32_t> Player{};
  // The editor starts at the first player these names hold, from Player
  // on (see miners::MinerSearch); the listing lists only those players.
  // Code page 437 bytes; empty: no search.
  std::string Find{};
  // The values are set in every player of the file.
  bool AllPlayers = false;
  // The values of --set, each field at most once.
  miners::FieldValues Values{};
  // The table of --apply: a file, or "-" for standard input.
  std::string Table{};
  // Scripted edits: print the changes and write nothing (DryRun), or print
  // them once made (Verbose).
  bool DryRun = false;
  bool Verbose = false;
  // The listing, the check's problems and the changes as JSON Lines.
  bool Json = false;
  // How long a scripted edit waits for another program's lock on the file;
  // none: the usual wait.
  std::optional<int> WaitSeconds{};
  // The journal: kept at this path (--journal), or none (--no-journal);
  // without either, FILE.journal beside FILE.
  std::optional<std::string> JournalPath{};
  bool NoJournal = false;
  // --history --since: only changes at this moment or later, as the
  // journal gives times (2026-12-19T03:12:45Z); empty: all.
  std::string Since{};
  // --undo: the change to put back (none: the latest not undone), and
  // whether the fields changed since it are left as they are while the
  // rest is put back.
  std::optional<std::int64_t> Change{};
  bool KeepNewer = false;
  // Whether an operand named FILE (a run without one opens PLAYER.DAT in
  // the working folder, whatever it holds).
  bool FileNamed = false;
  // The editor: a value its prompt cannot take told and asked for again,
  // an empty answer taking the command back (AskAgain); the file only
  // read, nothing written, nothing journaled (ReadOnly); no start screen
  // (Quick).
  bool AskAgain = false;
  bool ReadOnly = false;
  bool Quick = false;
  // A FILE that is no player file at all (as --check says) opened anyway
  // by the editor and the forms that write.
  bool Force = false;
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// The journal a command line keeps, as a path; empty for none.
std::string JournalPathOf(const CommandLine& line);

// A moment given as an ISO date (2026-12-19) or date and time
// (2026-12-19T03:12, 2026-12-19T03:12:45, a space for the T, a Z after
// or not), UTC, in the journal's form; none when it is not one.
std::optional<std::string> ReadMoment(std::string_view text);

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

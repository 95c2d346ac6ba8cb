#include "cli/program.h"

#include <sysexits.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command_line.h"
#include "cli/input_text.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/output_stream.h"
#include "cli/scripted_edit.h"
#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"
#include "playerfile/host_errors.h"

namespace cli {

namespace {

// Standard output failed (a full disk, a reader gone with SIGPIPE ignored):
// the run-time stop, whose report goes where the failure was and is lost
// there, so standard error is told too. With SIGPIPE as it comes by
// default, a reader that goes ends the program at the write, as it ends any
// filter.
[[noreturn]] void StopForOutput(int hostError, std::source_location where) {
  const std::uint16_t code = playerfile::FailureCodeForHostError(hostError);
  std::string report = console::RuntimeErrorReport(code, where);
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
  WriteStandardError(
      ErrorLine("standard output: " + std::string(std::strerror(hostError)) + ": " + report));
  console::StopRunWithoutConsole(code, where);
}

// Everything for standard output written, or the program stopped.
void FinishOutput(OutputStream& out, std::source_location where = std::source_location::current()) {
  if (!out.Flush()) StopForOutput(out.Error(), where);
}

int Print(std::string_view text) {
  OutputStream out(STDOUT_FILENO);
  out.Write(text);
  FinishOutput(out);
  return 0;
}

[[noreturn]] void Stop(const RunFailure& failure, OutputStream& out) {
  // What was listed comes out first, then the report behind it; when the
  // output itself failed, that is what is told.
  if (!out.Flush()) StopForOutput(out.Error(), failure.Where);
  console::StopRunWithoutConsole(failure.Code, failure.Where);
}

int List(const CommandLine& line, playerfile::FileOps& files) {
  OutputStream out(STDOUT_FILENO);
  // Records kept locked past the wait: what was listed, then why it stops.
  const auto refused = [&](const std::string& why) {
    FinishOutput(out);
    WriteStandardError(why);
    return EX_TEMPFAIL;
  };
  if (!line.Player) {
    const ListingEnd end = ListPlayers(files, line.FileName, out);
    if (end.Failure) Stop(*end.Failure, out);
    if (!end.Refused.empty()) return refused(end.Refused);
    return 0;
  }
  const PlayerListing listing = ListPlayer(files, line.FileName, *line.Player, out);
  if (listing.Failure) Stop(*listing.Failure, out);
  if (!listing.Refused.empty()) return refused(listing.Refused);
  if (listing.Found) return 0;
  WriteStandardError(ErrorLine(line.FileName + ": player " + std::to_string(*line.Player) + ": " +
                               PlayersHeld(listing.Records)));
  return EX_DATAERR;
}

// The name a table's errors give it.
std::string TableName(const std::string& table) {
  return table == "-" ? "(standard input)" : table;
}

int EditWithoutEditor(const CommandLine& line, playerfile::FileOps& files) {
  ScriptedEdit edit;
  edit.FileName = line.FileName;
  edit.DryRun = line.DryRun;
  edit.ListChanges = line.DryRun || line.Verbose;
  InputText table;
  if (line.What == Action::Apply) {
    table = ReadInputText(files, line.Table);
    if (table.Error != 0) {
      WriteStandardError(
          ErrorLine(TableName(line.Table) + ": " + std::string(std::strerror(table.Error))));
      return EX_NOINPUT;
    }
    edit.FromTable = true;
    edit.TableName = TableName(line.Table);
    edit.Table = table.Text;
  } else {
    edit.Values = line.Values;
    if (line.Player) edit.Player = *line.Player;
  }

  const EditOutcome outcome = RunScriptedEdit(files, edit);
  WriteStandardError(outcome.Errors);
  if (outcome.Failure)
    console::StopRunWithoutConsole(outcome.Failure->Code, outcome.Failure->Where);
  if (outcome.Status != 0) return outcome.Status;
  if (edit.ListChanges) return Print(outcome.Changes);
  return 0;
}

[[noreturn]] void Edit(const CommandLine& line, playerfile::FileOps& files) {
  console::PendingFailure failure;
  auto host = console::TerminalHost::Open(failure);
  // Without a terminal (or without the handles to run it) nothing is drawn
  // and the player file is never opened.
  if (!host) console::StopRunWithoutConsole(failure.Code);
  console::Console console(*host);
  editor::EditorMain(console, files, line.FileName, line.Player.value_or(0));
}

}  // namespace

int RunProgram(int argc, const char* const* argv, playerfile::FileOps& files) {
  const std::variant<CommandLine, UsageError> parsed = ParseCommandLine(argc, argv);
  if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
    WriteStandardError(UsageErrorLine(*error));
    return EX_USAGE;
  }
  // Every action the program has, picked here.
  const CommandLine& line = std::get<CommandLine>(parsed);
  switch (line.What) {
    case Action::Help:
      return Print(UsageText());
    case Action::Version:
      return Print(VersionText());
    case Action::List:
      return List(line, files);
    case Action::Set:
    case Action::Apply:
      return EditWithoutEditor(line, files);
    case Action::Edit:
      Edit(line, files);
  }
  return EX_SOFTWARE;  // not reached: every action is handled above
}

}  // namespace cli

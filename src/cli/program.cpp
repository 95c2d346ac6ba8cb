#include "cli/program.h"

#include <sysexits.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/change_table.h"
#include "cli/command_line.h"
#include "cli/failure_words.h"
#include "cli/file_check.h"
#include "cli/history.h"
#include "cli/input_text.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/mount_setting.h"
#include "cli/output_stream.h"
#include "cli/scripted_edit.h"
#include "cli/undo.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"
#include "editor/miner_scan.h"
#include "editor/miner_search.h"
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

// A failure of the player file in a form without the editor: standard
// output keeps only data (what was listed comes out whole), and standard
// error is told the file and the cause in words, as GNU tools tell it; the
// exit status is the run-time code, as the editor's. When the output itself
// failed, that is what is told.
int Stop(const RunFailure& failure, OutputStream& out, const std::string& fileName) {
  if (!out.Flush()) StopForOutput(out.Error(), failure.Where);
  WriteStandardError(FailureLine(fileName, failure.Code, failure.HostError));
  return failure.Code & 0xFF;
}

int Stop(const RunFailure& failure, const std::string& fileName) {
  OutputStream nothing(STDOUT_FILENO);
  return Stop(failure, nothing, fileName);
}

ListingForm FormOf(const CommandLine& line) {
  return line.Json ? ListingForm::Json : ListingForm::Tabs;
}

// What standard error is told when --find finds nobody, the text in UTF-8
// as it was given.
int NoMinerMatches(const CommandLine& line) {
  std::string given;
  for (const char c : line.Find) given += console::cp437::Glyph(static_cast<std::uint8_t>(c));
  WriteStandardError(ErrorLine(line.FileName + ": no miner matches \"" + given + "\""));
  return EX_DATAERR;
}

int List(const CommandLine& line, playerfile::FileOps& files) {
  OutputStream out(STDOUT_FILENO);
  // Records kept locked past the wait: what was listed, then why it stops.
  const auto refused = [&](const std::string& why) {
    FinishOutput(out);
    WriteStandardError(why);
    return EX_TEMPFAIL;
  };
  if (!line.Find.empty()) {
    const PlayerListing listing = ListMatchingPlayers(
        files, line.FileName, editor::MinerSearch(line.Find), out, FormOf(line));
    if (listing.Failure) return Stop(*listing.Failure, out, line.FileName);
    if (!listing.Refused.empty()) return refused(listing.Refused);
    return listing.Found ? 0 : NoMinerMatches(line);
  }
  if (!line.Player) {
    std::size_t partialBytes = 0;
    const ListingEnd end = ListPlayers(files, line.FileName, out, FormOf(line), &partialBytes);
    if (end.Failure) return Stop(*end.Failure, out, line.FileName);
    if (!end.Refused.empty()) return refused(end.Refused);
    // Left out of the listing, so said where a person sees it.
    if (partialBytes > 0) {
      WriteStandardError(
          ErrorLine(line.FileName + ": " + PartialRecord(partialBytes) + ", not listed"));
    }
    return 0;
  }
  const PlayerListing listing = ListPlayer(files, line.FileName, *line.Player, out, FormOf(line));
  if (listing.Failure) return Stop(*listing.Failure, out, line.FileName);
  if (!listing.Refused.empty()) return refused(listing.Refused);
  if (listing.Found) return 0;
  WriteStandardError(ErrorLine(line.FileName + ": player " + std::to_string(*line.Player) + ": " +
                               PlayersHeld(listing.Records)));
  return EX_DATAERR;
}

// Each problem of the file on standard error, then the summary on standard
// output; as JSON Lines, the problems and the summary on standard output.
int Check(const CommandLine& line, playerfile::FileOps& files) {
  FileCheck check;
  std::size_t partialBytes = 0;
  const ListingEnd end = VisitRecords(
      files, line.FileName,
      [&](std::int64_t player, const playerfile::PlayerRecord& record) {
        check.Add(player, record);
      },
      partialBytes);
  if (end.Failure) return Stop(*end.Failure, line.FileName);
  if (!end.Refused.empty()) {
    WriteStandardError(end.Refused);
    return EX_TEMPFAIL;
  }
  std::vector<FileProblem> problems = check.Finish(partialBytes);
  // The mount the file lies on, where it is a network file system's set up
  // to lose changes when several machines share the file.
  const playerfile::FileIdentity where = files.IdentifyName(line.FileName.c_str());
  if (where.Error == 0) {
    for (std::string& risk : SharingRisksOf(files, where.Device)) {
      problems.push_back({std::nullopt, {}, std::move(risk)});
    }
  }

  if (line.Json) {
    Print(ProblemsJson(check.Players(), problems));
  } else {
    WriteStandardError(ProblemLines(line.FileName, problems));
    Print(CheckSummary(check.Players(), problems.size()));
  }
  return problems.empty() ? 0 : EX_DATAERR;
}

int History(const CommandLine& line, playerfile::FileOps& files) {
  HistoryQuery query;
  query.Path = JournalPathOf(line);
  if (line.Player) query.Player = *line.Player;
  query.Since = line.Since;
  query.Json = line.Json;
  OutputStream out(STDOUT_FILENO);
  if (const std::optional<RunFailure> failure = ShowHistory(files, query, out)) {
    return Stop(*failure, out, query.Path);
  }
  FinishOutput(out);
  return 0;
}

// How the changes of a run are journaled: at the command line's journal,
// as `how`, by whoever runs the program.
editor::JournalSettings JournalOf(const CommandLine& line, playerfile::FileOps& files,
                                  std::string how) {
  editor::JournalSettings journal;
  journal.Path = JournalPathOf(line);
  journal.How = std::move(how);
  if (!journal.Path.empty()) journal.User = files.UserName();
  return journal;
}

// The name a table's errors give it.
std::string TableName(const std::string& table) {
  return table == "-" ? "(standard input)" : table;
}

// What a scripted edit of the command line writes, and how.
ScriptedEdit EditOf(const CommandLine& line, playerfile::FileOps& files, std::string how) {
  ScriptedEdit edit;
  edit.FileName = line.FileName;
  edit.DryRun = line.DryRun;
  edit.ListChanges = line.DryRun || line.Verbose;
  edit.JsonChanges = line.Json;
  edit.LockWait = std::chrono::seconds(line.WaitSeconds.value_or(LockWaitSeconds));
  edit.Journal = JournalOf(line, files, std::move(how));
  return edit;
}

// What came of a scripted edit, told: its errors, its failure, or the
// changes when asked for.
int Finish(const ScriptedEdit& edit, const EditOutcome& outcome) {
  WriteStandardError(outcome.Errors);
  if (outcome.Failure) return Stop(*outcome.Failure, edit.FileName);
  if (outcome.Status != 0) return outcome.Status;
  if (edit.ListChanges) return Print(outcome.Changes);
  return 0;
}

int EditWithoutEditor(const CommandLine& line, playerfile::FileOps& files) {
  ScriptedEdit edit = EditOf(line, files, line.What == Action::Apply ? "apply" : "set");
  InputText table;
  if (line.What == Action::Apply) {
    table = ReadInputText(files, line.Table, LargestTable);
    if (table.TooLarge) {
      WriteStandardError(ErrorLine(TableName(line.Table) + ": " + TooLargeTable()));
      return EX_DATAERR;
    }
    if (table.Error != 0) {
      WriteStandardError(
          ErrorLine(TableName(line.Table) + ": " + std::string(std::strerror(table.Error))));
      return EX_NOINPUT;
    }
    edit.FromTable = true;
    edit.TableName = TableName(line.Table);
    edit.Table = table.Text;
    edit.TableApplied = [&table] { std::string().swap(table.Text); };
  } else {
    edit.Values = line.Values;
    if (line.Player) edit.Player = *line.Player;
  }

  return Finish(edit, RunScriptedEdit(files, edit));
}

int Undo(const CommandLine& line, playerfile::FileOps& files) {
  UndoRequest request;
  // The undo's own how is known once the change is chosen.
  request.Edit = EditOf(line, files, "undo");
  request.Change = line.Change;
  request.KeepNewer = line.KeepNewer;
  const UndoOutcome outcome = RunUndo(files, request);
  if (outcome.JournalFailure) return Stop(*outcome.JournalFailure, request.Edit.Journal.Path);
  return Finish(request.Edit, outcome.Edit);
}

// The editor, at the first miner --find finds; 65 when none is, told
// before the terminal is touched. A file that cannot be read here is the
// editor's to report, as ever.
int Edit(const CommandLine& line, playerfile::FileOps& files) {
  auto start = static_cast<std::int16_t>(line.Player.value_or(0));
  if (!line.Find.empty()) {
    std::vector<std::uint8_t> room(editor::SearchBlockBytes);
    const editor::MinerFound found = editor::FindNextMiner(files, line.FileName, start - 1,
                                                           editor::MinerSearch(line.Find), room);
    if (found.Player) start = *found.Player;
    if (!found.Player && found.HostError == 0) return NoMinerMatches(line);
  }
  console::PendingFailure failure;
  auto host = console::TerminalHost::Open(failure);
  // Without a terminal (or without the handles to run it) nothing is drawn
  // and the player file is never opened.
  if (!host) {
    console::StopRunWithoutConsole(failure.Code,
                                   FailureLine(line.FileName, failure.Code, failure.HostError));
  }
  console::Console console(*host);
  // Behind the report, which stays as it is for whatever reads it, the
  // operator is told in words what failed.
  console.SetStopNote([&line](std::uint16_t code, int hostError) {
    return FailureLine(line.FileName, code, hostError);
  });
  editor::EditorMain(console, files, line.FileName, start, line.Find,
                     JournalOf(line, files, "edit"));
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
    case Action::Check:
      return Check(line, files);
    case Action::History:
      return History(line, files);
    case Action::Undo:
      return Undo(line, files);
    case Action::Edit:
      return Edit(line, files);
  }
  return EX_SOFTWARE;  // not reached: every action is handled above
}

}  // namespace cli

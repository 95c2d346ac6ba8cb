#include "cli/program.h"

#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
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
#include "miners/miner_scan.h"
#include "miners/miner_search.h"
#include "playerfile/host_errors.h"
#include "playerfile/named_file.h"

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
  WriteStandardError(failure.Why.empty() ? FailureLine(fileName, failure.Code, failure.HostError)
                                         : ErrorLine(fileName + ": " + failure.Why));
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
        files, line.FileName, miners::MinerSearch(line.Find), out, FormOf(line));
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

// Each problem of the file on standard error as it is found, then the
// summary on standard output; as JSON Lines, the problems and the summary
// on standard output. Input that goes on past the largest player file (a
// FIFO fed for ever, /dev/zero) is read no further than one record past it.
int Check(const CommandLine& line, playerfile::FileOps& files) {
  OutputStream out(STDOUT_FILENO);
  OutputStream problems(STDERR_FILENO);
  OutputStream& told = line.Json ? out : problems;
  FileCheck check([&](const FileProblem& problem) {
    if (line.Json) {
      AppendProblemJson(told.Buffer(), problem);
    } else {
      AppendProblemLine(told.Buffer(), line.FileName, problem);
    }
    told.Commit();
  });
  constexpr auto Largest = static_cast<std::int64_t>(GamePlayers);
  bool cut = false;
  std::size_t partialBytes = 0;
  const ListingEnd end = VisitRecords(
      files, line.FileName,
      [&](std::int64_t player, const playerfile::PlayerRecord& record) {
        if (player < Largest) {
          check.Add(player, record);
        } else {
          cut = true;
        }
      },
      partialBytes, Largest + 1);
  if (end.Failure) {
    problems.Flush();
    return Stop(*end.Failure, out, line.FileName);
  }
  if (!end.Refused.empty()) {
    problems.Flush();
    FinishOutput(out);
    WriteStandardError(end.Refused);
    return EX_TEMPFAIL;
  }
  check.Finish(partialBytes, cut);
  // The mount the file lies on, where it is a network file system's set up
  // to lose changes when several machines share the file.
  const playerfile::FileIdentity where = files.IdentifyName(line.FileName.c_str());
  if (where.Error == 0) {
    for (std::string& risk : SharingRisksOf(files, where.Device)) {
      check.TellOfTheFile(std::move(risk));
    }
  }
  if (line.Json) {
    out.Write(CheckSummaryJson(check.Players(), check.Problems()));
  } else {
    problems.Flush();
    out.Write(CheckSummary(check.Players(), check.Problems()));
  }
  FinishOutput(out);
  return check.Problems() == 0 ? 0 : EX_DATAERR;
}

// A FILE that is not there: its journal's changes are no one's, and an
// empty history would hide a mistyped name.
std::optional<RunFailure> MissingFile(const CommandLine& line, playerfile::FileOps& files) {
  if (files.IdentifyName(line.FileName.c_str()).Error != ENOENT) return std::nullopt;
  return RunFailure{
      playerfile::FailureCodeForHostError(ENOENT), std::source_location::current(), ENOENT, {}};
}

int History(const CommandLine& line, playerfile::FileOps& files) {
  if (const std::optional<RunFailure> missing = MissingFile(line, files)) {
    return Stop(*missing, line.FileName);
  }
  HistoryQuery query;
  query.Path = JournalPathOf(line);
  query.FileName = line.FileName;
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

// The whole records of a file that can be sought, looked at without a
// lock; none when it cannot be opened to read, or is no file of records
// (a FIFO, a terminal), which is then the editor's or the form's to report.
std::optional<std::int64_t> RecordsOf(playerfile::FileOps& files, const std::string& fileName) {
  playerfile::NamedFile file(files, fileName, playerfile::Access::ReadRecords);
  if (file.Open() != 0) return std::nullopt;
  std::optional<std::int64_t> records;
  if (file.Seekable()) {
    const playerfile::FileResult length = files.Length(file.Handle());
    // A folder opens, and fails its first read.
    std::uint8_t first = 0;
    if (length.Error == 0 && files.ReadAt(file.Handle(), &first, 1, 0).Error == 0) {
      records = length.Value / static_cast<std::int64_t>(playerfile::PlayerRecord::Size);
    }
  }
  file.Close();
  return records;
}

// A FILE named on the line that --check calls no player file at all is
// not opened to be edited or written, unless --force: what --check says,
// and 65. The game's own file, named by no operand, is opened as ever.
std::optional<int> RefusedFile(const CommandLine& line, playerfile::FileOps& files) {
  if (!line.FileNamed || line.Force) return std::nullopt;
  const std::optional<std::int64_t> records = RecordsOf(files, line.FileName);
  if (!records) return std::nullopt;
  // The verdict alone, in constant memory: the editor's own stays small.
  // Of the whole file, as the check gives it; but a file whose records left
  // unread could no longer make most of them fail is a player file, so a
  // sound one is read a little past its half. One refused is read whole, to
  // be told in the check's own words.
  PlayerFileVerdict verdict;
  const auto judge = [&](std::int64_t most) {
    verdict = {};
    std::size_t partialBytes = 0;
    return VisitRecords(
        files, line.FileName,
        [&](std::int64_t player, const playerfile::PlayerRecord& record) {
          verdict.Add(RecordProblems(player, record).size());
        },
        partialBytes, most);
  };
  ListingEnd end = judge(*records / 2 + 1);
  const std::int64_t unread = *records - verdict.Players();
  const bool sound = 2 * (verdict.FailingSeveral() + unread) <= *records;
  if (!sound && !end.Failure && end.Refused.empty()) end = judge(*records + 1);
  if (end.Failure || !end.Refused.empty() || verdict.IsPlayerFile()) return std::nullopt;
  std::string said;
  AppendProblemLine(said, line.FileName, verdict.Problem());
  WriteStandardError(said);
  return EX_DATAERR;
}

// How the changes of a run are journaled: at the command line's journal,
// as `how`, by whoever runs the program.
miners::JournalSettings JournalOf(const CommandLine& line, playerfile::FileOps& files,
                                  std::string how) {
  miners::JournalSettings journal;
  journal.Path = JournalPathOf(line);
  journal.How = std::move(how);
  if (!journal.Path.empty()) {
    journal.User = files.UserName();
  }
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
  if (const std::optional<int> refused = RefusedFile(line, files)) return *refused;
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
  } else {
    edit.Values = line.Values;
    if (line.Player) edit.Player = *line.Player;
  }

  return Finish(edit, RunScriptedEdit(files, edit));
}

int Undo(const CommandLine& line, playerfile::FileOps& files) {
  if (const std::optional<RunFailure> missing = MissingFile(line, files)) {
    return Stop(*missing, line.FileName);
  }
  if (const std::optional<int> refused = RefusedFile(line, files)) return *refused;
  UndoRequest request;
  // The undo's own how is known once the change is chosen.
  request.Edit = EditOf(line, files, "undo");
  request.Change = line.Change;
  request.KeepNewer = line.KeepNewer;
  const UndoOutcome outcome = RunUndo(files, request);
  if (outcome.JournalFailure) return Stop(*outcome.JournalFailure, request.Edit.Journal.Path);
  WriteStandardError(outcome.Told);
  return Finish(request.Edit, outcome.Edit);
}

// The editor, at the first miner --find finds; 65 when none is, or when
// -p names a player past the file's end, told before the terminal is
// touched. A file that cannot be read here is the editor's to report, as
// ever.
int Edit(const CommandLine& line, playerfile::FileOps& files) {
  if (const std::optional<int> refused = RefusedFile(line, files)) return *refused;
  if (line.Player) {
    const std::optional<std::int64_t> records = RecordsOf(files, line.FileName);
    if (records && *line.Player >= *records) {
      WriteStandardError(ErrorLine(line.FileName + ": player " + std::to_string(*line.Player) +
                                   ": " + PlayersHeld(*records)));
      return EX_DATAERR;
    }
  }
  auto start = static_cast<std::int16_t>(line.Player.value_or(0));
  if (!line.Find.empty()) {
    std::vector<std::uint8_t> room(miners::SearchBlockBytes);
    const miners::MinerFound found = miners::FindNextMiner(files, line.FileName, start - 1,
                                                           miners::MinerSearch(line.Find), room);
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
  console.SetStopNote([&line, &files](std::uint16_t code, int hostError, std::string_view why) {
    if (!why.empty()) return ErrorLine(line.FileName + ": " + std::string(why));
    std::string said = FailureLine(line.FileName, code, hostError);
    // Denied writing only: the operator may still look.
    if (code == console::codes::AccessDenied && !line.ReadOnly &&
        (hostError == EACCES || hostError == EPERM || hostError == EROFS) &&
        RecordsOf(files, line.FileName)) {
      said.pop_back();
      said += " (it can be read: playeredit -r shows it)\n";
    }
    return said;
  });
  editor::EditorChoices choices;
  choices.AskAgain = line.AskAgain;
  choices.ReadOnly = line.ReadOnly;
  choices.Quick = line.Quick;
  editor::EditorMain(console, files, line.FileName, start, line.Find,
                     JournalOf(line, files, "edit"), choices);
}

// A journal named on the command line that is the player file under any
// name: its lines would overwrite records, and its handle's close drop the
// records' locks.
std::optional<UsageError> JournalIsTheFile(const CommandLine& line, playerfile::FileOps& files) {
  if (!line.JournalPath || line.FileName.empty()) return std::nullopt;
  const playerfile::FileIdentity journal = files.IdentifyName(line.JournalPath->c_str());
  if (journal.Error != 0) return std::nullopt;
  const playerfile::FileIdentity file = files.IdentifyName(line.FileName.c_str());
  if (file.Error != 0 || !journal.SameFile(file)) return std::nullopt;
  return UsageError{"--journal names " + line.FileName +
                    " itself: the journal is a file of its own"};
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
  if (const std::optional<UsageError> error = JournalIsTheFile(line, files)) {
    WriteStandardError(UsageErrorLine(*error));
    return EX_USAGE;
  }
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

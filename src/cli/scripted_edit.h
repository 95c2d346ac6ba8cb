#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/change_list.h"
#include "cli/run_failure.h"
#include "miners/field_value.h"
#include "miners/journal_step.h"
#include "playerfile/batch_file.h"
#include "playerfile/file_ops.h"

namespace cli {

// How long a batch waits for other programs' locks on the file, all told,
// unless told otherwise.
inline constexpr int LockWaitSeconds = 10;

// Changes made without the editor, with every guarantee of its write-back:
// values given on the command line set in one player or in all (--set), or
// the values of a table set in the players it names (--apply).
struct ScriptedEdit {
  std::string FileName;
  // --set: the values, in this player, or in every one when none is named.
  miners::FieldValues Values;
  std::optional<std::int64_t> Player;
  // --apply: the table's text, and the name its errors give it.
  bool FromTable = false;
  std::string TableName;
  std::string_view Table;
  // Or, with neither values nor a table, the change worked out from every
  // record as read afresh under the locks (an undo's): it puts back each
  // record it changes (BatchFile::SetRecord), lists each field it changes,
  // leaves in `told` what standard error is to be told, and returns false
  // when nothing is to be written (65).
  std::function<bool(playerfile::BatchFile& file, ChangeList& changes, std::string& told)> Worked;
  // Nothing is written, and the file is opened read-only.
  bool DryRun = false;
  // The changes are wanted (made, or for a dry run to be made).
  bool ListChanges = false;
  // ... as JSON Lines, not under the table's header.
  bool JsonChanges = false;
  // How long other programs' locks are waited for, all told, from the first
  // try; zero tries once.
  std::chrono::milliseconds LockWait{LockWaitSeconds * 1000};
  // Where the change is journaled (no path: nowhere), before it is written;
  // a dry run journals nothing.
  miners::JournalSettings Journal;
};

// The most errors of a table that are told.
inline constexpr std::size_t MostErrors = 50;

// What a scripted edit came to.
struct EditOutcome {
  // 0, or why nothing was written: 65 (EX_DATAERR) for a player the file
  // does not hold or a table with errors, 75 (EX_TEMPFAIL) for a file
  // another program kept locked.
  int Status = 0;
  // A run-time stop on the player file (the write may then be in part).
  std::optional<RunFailure> Failure;
  // Lines for standard error: every error found, each on its own line; or,
  // for a change made, that it could not be journaled.
  std::string Errors;
  // The changes as a table ("player", "field", "from", "to"), in player
  // order and then the listing's column order, each value as the listing
  // shows it (or as JSON Lines with those keys, a number as a number); when
  // asked for, and only for a run that did what it said.
  std::string Changes;
};

// The header of the changes' table.
inline constexpr std::string_view ChangesHeader = "player\tfield\tfrom\tto\n";

// Everything is checked first, every value and every player against the
// file, and nothing is written on any error. Then, under write locks on
// the records it may change (shared ones for a dry run; see
// playerfile::HoldRecords), the records are read afresh, only the
// bytes of the fields named change, and only records whose bytes change
// are written, in as few writes as their runs allow, followed by one sync.
// A value the file already holds, as the listing shows it, is no change.
EditOutcome RunScriptedEdit(playerfile::FileOps& files, const ScriptedEdit& edit);

}  // namespace cli

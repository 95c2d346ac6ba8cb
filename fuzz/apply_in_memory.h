#pragma once

// A table applied with --apply, its changes listed, to a player file in
// memory (the tests' disk double), as the table fuzzers apply theirs.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/scripted_edit.h"
#include "playerfile/power_loss_file_ops.h"

namespace fuzzing {

// A property broken: what and the input's part that shows it, then abort,
// which libFuzzer keeps as a finding.
[[noreturn]] inline void Fail(const char* target, const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %s: %.*s\n", target, what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The table, named t.tsv, applied to the file PLAYER.DAT that `files` holds;
// a file in memory cannot fail, so a run-time stop is a finding.
inline cli::EditOutcome ApplyInMemory(playerfile::testing::PowerLossFileOps& files,
                                      const std::string& table, const char* target) {
  cli::ScriptedEdit edit;
  edit.FileName = "PLAYER.DAT";
  edit.FromTable = true;
  edit.TableName = "t.tsv";
  edit.Table = table;
  edit.ListChanges = true;
  cli::EditOutcome outcome = cli::RunScriptedEdit(files, edit);
  if (outcome.Failure) Fail(target, "a run-time stop on a file that cannot fail", "");
  return outcome;
}

}  // namespace fuzzing

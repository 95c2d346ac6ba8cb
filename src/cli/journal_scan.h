#pragma once

#include <optional>
#include <string>

#include "cli/run_failure.h"
#include "playerfile/file_ops.h"
#include "playerfile/journal_reader.h"

namespace cli {

// What reading the journal through came to.
struct JournalScan {
  // False for a journal not made yet: no change has been made.
  bool Found = false;
  // A journal that could not be read; what was visited before it stands.
  std::optional<RunFailure> Failure;
};

// Every line of the journal at `path` that parses, oldest first, to
// `visit`, read in large pieces; a line that does not parse is passed over,
// and told on standard error with its line number when `tellBad`.
JournalScan ScanJournal(playerfile::FileOps& files, const std::string& path,
                        const playerfile::JournalReader::Visit& visit, bool tellBad = true);

}  // namespace cli

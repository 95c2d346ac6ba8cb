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
// and told on standard error with its line number when `tellBad`. The
// journal is taken only as it is for a change (a regular file of one name,
// of the running user, root or the owner of `playerFile`, a link at its
// name followed as for the player file), and never waited on: anything else
// fails at once as access denied, with why.
JournalScan ScanJournal(playerfile::FileOps& files, const std::string& path,
                        const playerfile::JournalReader::Visit& visit, bool tellBad = true,
                        const std::string& playerFile = {});

}  // namespace cli

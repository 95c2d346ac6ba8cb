#pragma once

#include <chrono>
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

// How a scan reads: `ended` told after each change's lines whether it
// landed (journal_reader.h); bad lines told on standard error with their
// line numbers when TellBad; with Shared, under the journal's shared lock,
// waited for through `Wait` up to `Limit`, so that no change being appended
// is seen half made (one held longer: EAGAIN).
struct ScanWay {
  playerfile::JournalReader::Ended Ended;
  bool TellBad = true;
  bool Shared = false;
  std::chrono::milliseconds Limit{0};
  // The player file the journal belongs to: a journal is taken only of the
  // running user, root or that file's owner.
  std::string PlayerFile;
};

// Every line of a change in the journal at `path` that parses, oldest
// first, to `visit`, read in large pieces; a line that does not parse is
// passed over. The journal is taken only as it is for a change (a regular
// file of one name, a link at its name followed as for the player file),
// and never waited on but for its shared lock: anything else fails at once
// as access denied, with why.
JournalScan ScanJournal(playerfile::FileOps& files, const std::string& path,
                        const playerfile::JournalReader::Visit& visit, const ScanWay& way = {});

}  // namespace cli

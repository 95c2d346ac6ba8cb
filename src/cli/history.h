#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/output_stream.h"
#include "cli/run_failure.h"
#include "playerfile/file_ops.h"

namespace cli {

// What --history shows: the journal at Path, only the lines of Player when
// given, only those from Since on (the journal's form of a time) when not
// empty, tab-separated under the header or as JSON Lines.
struct HistoryQuery {
  std::string Path;
  // The player file, whose owner may own the journal.
  std::string FileName;
  std::optional<std::int64_t> Player;
  std::string Since;
  bool Json = false;
};

// The journal's lines the query keeps, oldest first, to `out`: under the
// header (none for JSON Lines), which alone is all there is of a journal
// not made yet. To a terminal, each column is shown as a message shows a
// value (cli/messages.h), so no control character in a line acts there.
// A line that does not parse is left out, and told on standard error with
// its line number. A journal that cannot be read is the failure returned;
// what was shown before it stays in `out`.
std::optional<RunFailure> ShowHistory(playerfile::FileOps& files, const HistoryQuery& query,
                                      OutputStream& out);

}  // namespace cli

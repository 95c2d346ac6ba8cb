#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The header --history shows: the journal's columns, the check replaced by
// whether the line's change landed (yes or no).
inline constexpr std::string_view HistoryHeader =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\tlanded\n";

// The journal's lines the query keeps, oldest first, to `out`, each with
// whether its change landed (JSON: "landed": true or false; a number
// field's from and to as numbers): under the header (none for JSON Lines),
// which alone is all there is of a journal not made yet. Valid UTF-8 only:
// a byte of a forged line that begins no character as its code page glyph.
// A line that does not parse, and a close that does not count its change's
// lines, is left out and told on standard error with its line number. A
// journal that cannot be opened is the failure returned, with nothing
// written to `out`.
std::optional<RunFailure> ShowHistory(playerfile::FileOps& files, const HistoryQuery& query,
                                      OutputStream& out);

}  // namespace cli

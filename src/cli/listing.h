#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "cli/output_stream.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_record.h"

namespace cli {

// The listing's header line: "player", then a column a field in the
// record's own order, tab-separated, ending in LF.
std::string ListingHeader();

// One player as a line of the listing, appended to `out`: the position, then
// every field as the player screen shows it (names and date clamped to their
// capacity, each byte as its screen glyph in UTF-8, "Turns Left" for
// TurnsUsed), except Slot, which is given as stored. No byte of the record
// reaches the line as a control character, so a line holds no tab or line
// end of its own.
void AppendListingLine(std::string& out, std::int64_t player,
                       const playerfile::PlayerRecord& record);

// Why a listing stopped short: the failure code and the check that found it.
struct ListingFailure {
  std::uint16_t Code = 0;
  std::source_location Where;
};

// Every whole record of the file, read once from start to end, as the
// header and one line a player to `out`; a trailing partial record is left
// out. The file is opened read-only. Stops at the first failure of the file
// or of `out` and returns it (what was listed before stays in `out`).
std::optional<ListingFailure> ListPlayers(playerfile::FileOps& files, const std::string& fileName,
                                          OutputStream& out);

}  // namespace cli

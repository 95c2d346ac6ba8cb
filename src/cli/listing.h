#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output_stream.h"
#include "cli/run_failure.h"
#include "editor/field_table.h"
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

// One field's value as the listing shows it, appended to `out` (the form
// the scripted edits read back and print their changes in).
void AppendListedValue(std::string& out, const playerfile::PlayerRecord& record,
                       const editor::FieldMeaning& field);

// Whether `text` is just what the listing shows for the field's value
// (compared in place: a table of thousands of lines goes through here cell
// by cell).
bool ListedAs(const playerfile::PlayerRecord& record, const editor::FieldMeaning& field,
              std::string_view text);

// How a listing ended: at the end, at a failure of the file or of the
// output, or (Refused: the line for standard error) at records another
// program kept locked past the wait.
struct ListingEnd {
  std::optional<RunFailure> Failure;
  std::string Refused;
};

// Every whole record of the file, read once from start to end, as the
// header and one line a player to `out`; a trailing partial record is left
// out. The file is opened read-only and read front to back, so a pipe or a
// FIFO can be listed too; a file that takes locks is read under shared
// locks, a chunk of records at a time, each waited for as a batch waits.
// Stops at the first failure of the file or of `out` and returns it (what
// was listed before stays in `out`).
ListingEnd ListPlayers(playerfile::FileOps& files, const std::string& fileName, OutputStream& out);

// One player under the header, read as ListPlayers reads, as far as that
// player. When the file holds no such player, nothing is written and
// `records` tells how many it holds.
struct PlayerListing {
  std::optional<RunFailure> Failure;
  std::string Refused;
  bool Found = false;
  std::int64_t Records = 0;
};
PlayerListing ListPlayer(playerfile::FileOps& files, const std::string& fileName,
                         std::int64_t player, OutputStream& out);

}  // namespace cli

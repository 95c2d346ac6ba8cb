#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cli/json_line.h"
#include "cli/output_stream.h"
#include "cli/run_failure.h"
#include "console/cp437.h"
#include "miners/field_table.h"
#include "miners/listed_value.h"
#include "miners/miner_search.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_record.h"

namespace cli {

// The longest line there can be: the player number, 11 tabs, the names and
// the date at their capacity in glyphs of at most three bytes, the numbers
// at their widest, the line end.
inline constexpr std::size_t LongestListingLine =
    20 + 11 +
    sizeof(console::cp437::GlyphBytes::Bytes) *
        (2 * playerfile::PlayerRecord::NameCapacity + playerfile::PlayerRecord::DateCapacity) +
    3 * 11 + 5 * 6 + 1;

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

// The same player as one JSON object on a line (JSON Lines): the header's
// names as keys, the numbers as JSON numbers, the names and the date as
// strings of the same glyphs.
void AppendListingJson(std::string& out, std::int64_t player,
                       const playerfile::PlayerRecord& record);

// One field's value as the JSON listing gives it, as the member `key`.
void AppendJsonValue(JsonLine& line, std::string_view key, const playerfile::PlayerRecord& record,
                     const miners::FieldMeaning& field);

// How the listing is written: tab-separated under a header line, or JSON
// Lines.
enum class ListingForm { Tabs, Json };

// One player in either form.
void AppendListing(std::string& out, std::int64_t player, const playerfile::PlayerRecord& record,
                   ListingForm form);

// Whether `text` is just what the listing shows for the field's value
// (compared in place: a table of thousands of lines goes through here cell
// by cell).
bool ListedAs(const playerfile::PlayerRecord& record, const miners::FieldMeaning& field,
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
// was listed before stays in `out`). `partialBytes`, when given: the bytes
// of a trailing partial record (0 for none), once the file was read to its
// end.
ListingEnd ListPlayers(playerfile::FileOps& files, const std::string& fileName, OutputStream& out,
                       ListingForm form = ListingForm::Tabs, std::size_t* partialBytes = nullptr);

// Every whole record of the file, read as ListPlayers reads them, to
// `visit`, the first `most` of them at most; `partialBytes`: the bytes of a
// trailing partial record, once the file was read to its end.
using RecordVisit =
    std::function<void(std::int64_t player, const playerfile::PlayerRecord& record)>;
ListingEnd VisitRecords(playerfile::FileOps& files, const std::string& fileName,
                        const RecordVisit& visit, std::size_t& partialBytes,
                        std::int64_t most = std::numeric_limits<std::int64_t>::max());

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
                         std::int64_t player, OutputStream& out,
                         ListingForm form = ListingForm::Tabs);

// The players `search` finds, as ListPlayers lists every player: the
// header whenever the file proves readable, then their lines. Found: any
// was; Records: the whole records read.
PlayerListing ListMatchingPlayers(playerfile::FileOps& files, const std::string& fileName,
                                  const miners::MinerSearch& search, OutputStream& out,
                                  ListingForm form = ListingForm::Tabs,
                                  std::size_t* partialBytes = nullptr);

}  // namespace cli

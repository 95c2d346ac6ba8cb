#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "playerfile/player_record.h"

namespace editor {

// The roster's orders, in the order Tab goes round them.
enum class RosterOrder { Place, Name, Gold, LastPlayed };

RosterOrder NextOrder(RosterOrder order);
// The words the roster's top row names the order by.
std::string_view OrderWords(RosterOrder order);

// The roster's index: one entry of 8 bytes a listed record, a sort key
// above the record's place (the low 16 bits), so that sorting the entries
// sorts the records, ties going by place. A key has 16 bits of rank and
// 32 of value: names longer than one value's 4 bytes are sorted in more
// rounds, each ranking what the last one left tied.
using RosterEntry = std::uint64_t;

inline std::int32_t PlaceOf(RosterEntry entry) { return static_cast<std::int32_t>(entry & 0xFFFF); }

// The date last played as the game writes it, MM/DD/19YY, as a number that
// sorts as the date (19YYMMDD); nothing for any other form.
std::optional<std::uint32_t> GameDate(std::string_view text);

// How many bytes of the shown names one round of the name order sorts by.
inline constexpr std::size_t NameBytesARound = 4;

// The value `record` sorts by in `order`, for round `round` (names only go
// past round 0): gold most first, the latest date first and dates of other
// forms last, names as the search folds them (either case alike).
std::uint32_t OrderValue(RosterOrder order, const std::uint8_t* record, std::size_t round);

// The folded "First Last" text of a record's names, as the search and the
// name order see it.
std::string FoldedNames(const std::uint8_t* record);

// Sorts `entries` by their keys, then gives each the rank of the first entry
// of its run of equal keys in place of the key (the value cleared), ready
// for the next round. True when some run holds more than one entry.
bool SortAndRank(std::span<RosterEntry> entries);

// The entry for `place` with `rank` and `value`.
inline RosterEntry MakeEntry(std::uint32_t rank, std::uint32_t value, std::int32_t place) {
  return (static_cast<RosterEntry>(rank) << 48) | (static_cast<RosterEntry>(value) << 16) |
         static_cast<RosterEntry>(place & 0xFFFF);
}

}  // namespace editor

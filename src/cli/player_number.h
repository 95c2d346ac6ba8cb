#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "playerfile/player_record.h"

namespace cli {

// The highest player number: the last record whose place the player file's
// position arithmetic (the player times 95, in 32 bits, as the game reckons
// it) reaches without wrapping past the start of the file. Every path that
// names a player (-p with the listing, --set and the editor, a table's
// player column) takes the same numbers; the editor itself counts only to
// 32767 (its player number has 16 bits).
inline constexpr std::int32_t HighestPlayer =
    std::numeric_limits<std::int32_t>::max() / playerfile::PlayerRecord::Size;

// A player number as the listing prints it: decimal digits and nothing else
// (no sign, no blank), from 0 to HighestPlayer. Otherwise what is wrong,
// quoting the text: "'12x' is not a player number: ...".
std::variant<std::int32_t, std::string> ReadPlayerNumber(std::string_view text);

}  // namespace cli

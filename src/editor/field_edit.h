#pragma once

#include <cstdint>
#include <optional>

#include "console/console.h"
#include "playerfile/player_record.h"

namespace editor {

// The turn total of a game day: the screen shows and takes "Turns Left".
inline constexpr std::int16_t TurnTotal = 10;

// 10 - value in 16-bit arithmetic, wrapping: the same rule turns TurnsUsed
// into the Turns Left shown and an entered Turns Left into TurnsUsed, so any
// value entered in range shows again unchanged.
std::int16_t TurnsComplement(std::int16_t value);

// Commands "1" to "8": prompts for one value and stores it in the record in
// memory; any failure stops the program before the caller writes back. The
// field stored, for the write-back to take from this record (none for a
// choice that is no field edit).
std::optional<playerfile::FieldId> ApplyFieldEdit(std::uint8_t choice,
                                                  playerfile::PlayerRecord& record,
                                                  console::Console& console);

}  // namespace editor

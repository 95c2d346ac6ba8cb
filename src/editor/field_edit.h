#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "editor/last_row.h"
#include "playerfile/player_record.h"

namespace editor {

// Commands "1" to "8": prompts for one value and stores it in the record in
// memory, as the field table says; any failure stops the program before the
// caller writes back. The field stored, for the write-back to take from this
// record (none for a choice that is no field edit).
std::optional<playerfile::FieldId> ApplyFieldEdit(std::uint8_t choice,
                                                  playerfile::PlayerRecord& record,
                                                  console::Console& console);

// The same for an operator who asked to be asked again: a value the field
// cannot take (no number, out of its range) is told on the last row and
// the prompt asks again; an empty answer, or Esc on an empty line, takes
// the command back: nothing is stored, and the result is none.
std::optional<playerfile::FieldId> AskFieldEdit(std::uint8_t choice,
                                                playerfile::PlayerRecord& record,
                                                console::Console& console);

// The first steps of every command that asks for a value: an empty line
// under the command line, the prompt in blue behind it, and the answer's
// colour (magenta) for what is typed next.
void AskFor(console::Console& console, std::string_view prompt);

}  // namespace editor

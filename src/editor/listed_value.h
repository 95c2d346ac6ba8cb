#pragma once

#include <cstdint>
#include <string>

#include "editor/field_table.h"
#include "playerfile/player_record.h"

namespace editor {

// One field's value as the listing shows it, appended to `out`: a number in
// decimal (Turns Left for the turns used), a text cut to its capacity with
// each byte as its screen glyph in UTF-8, whatever the locale. The form the
// listing, the scripted edits and the journal all give a value in.
void AppendListedValue(std::string& out, const PlayerRecord& record, const FieldMeaning& field);
// A number in decimal, appended to `out`.
void AppendNumber(std::string& out, std::int64_t number);

}  // namespace editor

#pragma once

#include <cstddef>
#include <string>

#include "miners/field_table.h"
#include "playerfile/player_record.h"

namespace miners {

// One field's value as the listing shows it, appended to `out`: a number in
// decimal (Turns Left for the turns used), a text cut to its capacity with
// each byte as its screen glyph in UTF-8, whatever the locale. The form the
// listing, the scripted edits and the journal all give a value in.
void AppendListedValue(std::string& out, const PlayerRecord& record, const FieldMeaning& field);

// The most bytes a value takes as the listing shows it: a text of the
// record's length, three bytes a glyph, and room behind it for a glyph's
// whole copy.
inline constexpr std::size_t ListedValueRoom = 3 * PlayerRecord::Size + 3;
// The same written at `at`, which has ListedValueRoom bytes of room; where
// it ends.
char* PutListedValue(char* at, const PlayerRecord& record, const FieldMeaning& field);

}  // namespace miners

#include "miners/listed_value.h"

#include <array>
#include <charconv>
#include <cstring>

#include "console/codeset.h"
#include "console/cp437.h"

namespace miners {

char* PutListedValue(char* at, const PlayerRecord& record, const FieldMeaning& field) {
  if (field.Kind != ValueKind::Text) {
    return std::to_chars(at, at + ListedValueRoom, ShownNumber(record, field)).ptr;
  }
  const console::cp437::GlyphTable& glyphs = console::cp437::Glyphs(console::Codeset::Utf8);
  for (const char c : ShownText(record, field).substr(0, PlayerRecord::Size)) {
    // All of a glyph's room goes, in one fixed-size copy; the text moves on
    // by the glyph's own length.
    const console::cp437::GlyphBytes& glyph = glyphs[static_cast<std::uint8_t>(c)];
    std::memcpy(at, glyph.Bytes, sizeof glyph.Bytes);
    at += glyph.Size;
  }
  return at;
}

void AppendListedValue(std::string& out, const PlayerRecord& record, const FieldMeaning& field) {
  std::array<char, ListedValueRoom> value;
  out.append(value.data(), PutListedValue(value.data(), record, field));
}

}  // namespace miners

#include "editor/listed_value.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "console/codeset.h"
#include "console/cp437.h"

namespace editor {

void AppendNumber(std::string& out, std::int64_t number) {
  std::array<char, 24> digits;
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void AppendListedValue(std::string& out, const PlayerRecord& record, const FieldMeaning& field) {
  if (field.Kind != ValueKind::Text) return AppendNumber(out, ShownNumber(record, field));
  const console::cp437::GlyphTable& glyphs = console::cp437::Glyphs(console::Codeset::Utf8);
  // A text is never longer than the record: its glyphs gathered here, then
  // appended at once.
  std::array<char, 3 * PlayerRecord::Size> text;
  std::size_t size = 0;
  for (const char c : ShownText(record, field).substr(0, PlayerRecord::Size)) {
    const console::cp437::GlyphBytes& glyph = glyphs[static_cast<std::uint8_t>(c)];
    // A glyph is one to three bytes: copied here, not through a call.
    for (std::uint8_t i = 0; i < glyph.Size; ++i) text[size++] = glyph.Bytes[i];
  }
  out.append(text.data(), size);
}

}  // namespace editor

#include "editor/listed_value.h"

#include <array>
#include <charconv>

#include "console/codeset.h"
#include "console/cp437.h"

namespace editor {

void AppendListedValue(std::string& out, const PlayerRecord& record, const FieldMeaning& field) {
  if (field.Kind != ValueKind::Text) {
    std::array<char, 16> number;
    const char* const end =
        std::to_chars(number.data(), number.data() + number.size(), ShownNumber(record, field)).ptr;
    out.append(number.data(), static_cast<std::size_t>(end - number.data()));
    return;
  }
  const console::cp437::GlyphTable& glyphs = console::cp437::Glyphs(console::Codeset::Utf8);
  for (const char c : ShownText(record, field)) out += glyphs[static_cast<std::uint8_t>(c)].View();
}

}  // namespace editor

#include "miners/miner_search.h"

#include <algorithm>

#include "console/cp437.h"

namespace miners {

namespace {

// Capitals whose small letter lies 0x20 above them: Latin-1's À to Þ (but
// not ×) and the Greek capitals.
bool HasSmallLetterAbove(char32_t capital) {
  return (capital >= U'A' && capital <= U'Z') ||
         (capital >= 0xC0 && capital <= 0xDE && capital != 0xD7) ||
         (capital >= 0x391 && capital <= 0x3A9);
}

// Every byte folded, from the code page's own glyphs: a capital goes to its
// small letter only where the code page has that too.
std::array<std::uint8_t, 256> MakeFolding() {
  std::array<std::uint8_t, 256> folding{};
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    folding[b] = console::cp437::IsBlank(b) ? std::uint8_t{' '} : b;
    const char32_t glyph = console::cp437::CodePoint(b);
    if (!HasSmallLetterAbove(glyph)) continue;
    if (const auto small = console::cp437::FromCodePoint(glyph + 0x20)) folding[b] = *small;
  }
  return folding;
}

const std::array<std::uint8_t, 256>& Folding() {
  static const std::array<std::uint8_t, 256> folding = MakeFolding();
  return folding;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldedForSearch(static_cast<std::uint8_t>(c)));
  return folded;
}

// A name's characters folded, cut to its capacity as the screen cuts it
// (the length byte may say more); where they end.
std::uint8_t* PutFolded(const std::uint8_t* field, std::uint8_t* to,
                        const std::array<std::uint8_t, 256>& folding) {
  const std::size_t length =
      std::min<std::size_t>(field[0], playerfile::PlayerRecord::NameCapacity);
  for (std::size_t i = 1; i <= length; ++i) *to++ = folding[field[i]];
  return to;
}

}  // namespace

std::uint8_t FoldedForSearch(std::uint8_t byte) { return Folding()[byte]; }

MinerSearch::MinerSearch(std::string_view text) : text_(text), folded_(Folded(text)) {}

bool MinerSearch::Finds(const playerfile::PlayerRecord& record) const {
  return FindsIn(record.Bytes.data());
}

bool MinerSearch::FindsIn(const std::uint8_t* record) const {
  if (folded_.empty()) return false;
  // The "Miner: " line's own text: the names cut to their capacity, as
  // the screen draws them, with the blank between. What lies in either name
  // lies in it too.
  const std::array<std::uint8_t, 256>& folding = Folding();
  std::array<std::uint8_t, LongestText> line;
  std::uint8_t* end = PutFolded(
      record + playerfile::LayoutOf(playerfile::FieldId::FirstName).Offset, line.data(), folding);
  *end++ = ' ';
  end =
      PutFolded(record + playerfile::LayoutOf(playerfile::FieldId::LastName).Offset, end, folding);
  const std::string_view shown(reinterpret_cast<const char*>(line.data()),
                               static_cast<std::size_t>(end - line.data()));
  return shown.find(folded_) != std::string_view::npos;
}

}  // namespace miners
